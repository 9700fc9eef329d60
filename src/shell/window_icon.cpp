/*
 * Wraps the built-in pixel table without copying it; 32 * 32 * 4 makes 4096 bytes.
 */
#include "shell/window_icon.h"

#include "shell/asset_table.h"

namespace shell {

WindowIcon default_window_icon() {
  const auto& pixels = asset_table::kWindowIconRgba;
  return WindowIcon{32, 32, {reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size()}};
}

}  // namespace shell
