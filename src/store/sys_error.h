#pragma once
// The system's own wording of an errno value, for sentences of the form
// "<verb> <path>: <error>".
#include <string>

namespace fsutil {

std::string system_error_text(int error_number);

}  // namespace fsutil
