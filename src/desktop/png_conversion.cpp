/*
 * Decodes a whole image in memory with a GdkPixbuf loader and encodes the result as PNG, giving
 * none if any step fails.
 */
#include "desktop/png_conversion.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace desktop {

std::optional<std::string> image_to_png(std::string_view bytes, const char* mime_type) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(mime_type, nullptr);
  if (loader == nullptr) return std::nullopt;
  bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // The loader must be closed even after a failed write, so close comes first in the condition.
  read = gdk_pixbuf_loader_close(loader, nullptr) && read;
  // The loader owns the pixbuf, so it is released only after encoding.
  GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<std::string> png;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (pixbuf != nullptr && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    png.emplace(buffer, size);
    g_free(buffer);
  }
  g_object_unref(loader);
  return png;
}

}  // namespace desktop
