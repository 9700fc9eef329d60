#pragma once
// Image bytes in another format re-encoded as PNG through GdkPixbuf, for
// images dropped as TIFF data.
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// None when the bytes are not an image GdkPixbuf reads as `mime_type`.
std::optional<std::string> image_to_png(std::string_view bytes, const char* mime_type);

inline std::optional<std::string> tiff_to_png(std::string_view tiff) { return image_to_png(tiff, "image/tiff"); }

}  // namespace desktop
