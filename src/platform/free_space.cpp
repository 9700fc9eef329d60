/*
 * Turns statvfs block counts into bytes, with the same arithmetic for a descriptor and a path.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace platform::files {

std::optional<FreeSpace> free_space(int folder_fd) {
  struct statvfs info {};
  if (::fstatvfs(folder_fd, &info) != 0) return std::nullopt;
  // Blocks are counted in f_frsize units; f_bsize stands in when that is zero. With 1000 available
  // blocks of 4096, bytes is 4096000.
  std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return FreeSpace{static_cast<std::uint64_t>(info.f_bavail) * unit, static_cast<std::uint64_t>(info.f_favail),
                   unit};
}

std::optional<FreeSpace> free_space_at(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return FreeSpace{static_cast<std::uint64_t>(info.f_bavail) * unit, static_cast<std::uint64_t>(info.f_favail),
                   unit};
}

}  // namespace platform::files
