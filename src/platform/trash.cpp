/*
 * Hands items to the desktop's Trash through GIO and turns a GError into a plain failure text.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include <string>

namespace platform {

base::Status GioTrash::move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  // Copied into a string because the message is freed together with the error below.
  std::string cause = error != nullptr ? error->message : "the Trash refused the item";
  if (error != nullptr) g_error_free(error);
  return base::fail(std::move(cause));
}

Trash& system_trash() {
  static GioTrash trash;
  return trash;
}

}  // namespace platform
