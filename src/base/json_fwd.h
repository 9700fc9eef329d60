#pragma once
// The JSON type names alone, for headers that only declare functions taking
// or returning them: the full library (base/json.h) is large, and a header
// included everywhere should not make every file parse it.
#include <nlohmann/json_fwd.hpp>

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

}  // namespace base
