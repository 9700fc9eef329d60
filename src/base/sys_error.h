#pragma once
// The system's error text: the operating system's description followed by
// " (os error N)", as every "<verb> <path>: <error>" sentence shows it.
#include <string>
#include <system_error>

namespace base {

std::string system_error_text(int error_number);
std::string system_error_text(const std::error_code& error);

}  // namespace base
