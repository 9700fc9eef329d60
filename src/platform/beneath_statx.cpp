/*
 * Reads extended file metadata relative to open handles: a root is queried through its own
 * descriptor, any other place by its last name within its parent folder.
 */
#include "platform/beneath_statx.h"

#include <errno.h>

#include <string>

namespace platform::files {

std::expected<struct statx, Errno> statx_at(const BeneathPath& place, unsigned mask) {
  if (place.is_root()) return statx_open(place.root().fd(), mask);
  // Searching the folder is all a statx by path needs; O_PATH asks no more.
  const BeneathPath parent = place.parent();
  // Keeps the parent's descriptor open until statx has run; for a top-level name it stays empty
  // and the root's handle serves.
  UniqueFd held;
  int folder = parent.root().fd();
  if (!parent.is_root()) {
    auto opened = open_at(parent, O_PATH | O_DIRECTORY);
    if (!opened) return std::unexpected(opened.error());
    held = std::move(*opened);
    folder = held.get();
  }
  std::string name(place.name());
  struct statx info {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, mask, &info) != 0) return std::unexpected(errno);
  return info;
}

std::expected<struct statx, Errno> statx_open(int fd, unsigned mask) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, mask, &info) != 0) return std::unexpected(errno);
  return info;
}

}  // namespace platform::files
