#pragma once
// The JSON types used across the code base. `Json` for values whose key order
// does not matter (nlohmann sorts keys), `OrderedJson` where a reply's or a
// file's key order is part of its form.
#include <nlohmann/json.hpp>

#include "base/json_fwd.h"

#include <optional>

namespace base {

// Compact form: no blanks or line breaks. Text that is not UTF-8 is written
// with U+FFFD rather than failing the whole value.
template <class J>
std::string compact(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// An optional member's value: null when absent, for replies that always
// carry the member.
template <class J = OrderedJson, class T>
J value_or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}

// Pretty form with two-space indentation, no trailing line feed; text as in
// compact().
template <class J>
std::string pretty(const J& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace base
