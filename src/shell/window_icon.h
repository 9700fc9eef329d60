#pragma once
// The default icon of every window that sets none of its own: the
// application's 32 by 32 icon (data/icons/32x32.png), decoded when the
// program is built, so nothing is read or decoded at start-up.
#include <cstddef>
#include <span>

namespace shell {

struct WindowIcon {
  int width = 0;
  int height = 0;
  // 8-bit RGBA, not premultiplied, row by row from the top, no padding:
  // width * height * 4 bytes (what gdk_pixbuf_new_from_data takes with a
  // rowstride of width * 4).
  std::span<const unsigned char> rgba;
};

WindowIcon default_window_icon();

}  // namespace shell
