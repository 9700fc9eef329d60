/*
 * Renders system errors as a description plus their number, so that 2 reads "No such file or
 * directory (os error 2)".
 */
#include "base/sys_error.h"

#include <fmt/format.h>

namespace base {

std::string system_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::error_code(error_number, std::generic_category()).message(),
                     error_number);
}

std::string system_error_text(const std::error_code& error) {
  // Values of other categories are not errno numbers, so they get their own message without a
  // number.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return system_error_text(error.value());
  }
  return error.message();
}

}  // namespace base
