#pragma once
// Every fallible operation returns its value or the user-facing sentence that
// explains the failure. Failures are values, never exceptions.
#include <expected>
#include <string>

namespace base {

template <class T>
using Result = std::expected<T, std::string>;

// Success of an operation that has no value.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

}  // namespace base
