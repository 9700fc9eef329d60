/*
 * Looks for a render node by entry name and stops at the first match; the error-code overloads
 * turn a failed listing into false instead of an exception.
 */
#include "platform/render_node.h"

#include <string_view>
#include <system_error>

namespace platform {

bool machine_has_render_node(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace platform
