/*
 * Makes or examines one name relative to an open folder, handing errno back as a value.
 */
#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace platform::files {

Errno make_folder_in(int folder_fd, const char* name, mode_t mode) {
  return ::mkdirat(folder_fd, name, mode) == 0 ? 0 : errno;
}

std::expected<StatFacts, Errno> stat_in_no_follow(int folder_fd, const char* name) {
  struct stat info {};
  if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  // For a link, the size is the length of its target text; the time keeps whole seconds only.
  return StatFacts{info.st_mode, info.st_uid, static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtime)};
}

}  // namespace platform::files
