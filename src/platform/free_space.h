#pragma once
// How much a file system can still take, for operations that must know
// before they start writing whether everything will fit (a copy that would
// stop halfway is refused up front instead).
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform::files {

struct FreeSpace {
  std::uint64_t bytes = 0;       // available to this (unprivileged) user
  std::uint64_t files = 0;       // free file slots; 0 when the file system does not count them
  std::uint64_t block_size = 0;  // the allocation unit a file's size is rounded up to
};

// fstatvfs(2) of an open folder; none when the system cannot tell.
std::optional<FreeSpace> free_space(int folder_fd);
// statvfs(2) of a path; none when the system cannot tell (a missing path).
std::optional<FreeSpace> free_space_at(const std::filesystem::path& path);

}  // namespace platform::files
