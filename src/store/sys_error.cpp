/*
 * Turns an errno value into text through the standard generic category.
 */
#include "store/sys_error.h"

#include <system_error>

namespace fsutil {

std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace fsutil
