/*
 * Turns a name in an open folder, or a place beneath a root, into an open regular file or its
 * bytes. A place is first reduced to its parent folder's handle and its last name, so both routes
 * pass the same two examinations. Errors stay plain errno values until the functions that return
 * whole contents wrap them as std::error_code.
 */
#include "platform/beneath_regular.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fsutil {
namespace {

// The refusal for what an entry is, or 0 for a regular file.
int refusal_for(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return 0;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  return EINVAL;
}

std::error_code as_code(Errno error) { return std::error_code(error, std::generic_category()); }

}  // namespace

std::expected<UniqueFd, Errno> open_regular_at(int folder_fd, const std::string& name) {
  struct stat before;
  if (::fstatat(folder_fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  if (int refused = refusal_for(before)) return std::unexpected(refused);
  // O_NONBLOCK covers a FIFO swapped in after the fstatat: opening one for reading would otherwise
  // wait for a writer.
  int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  UniqueFd opened(fd);
  struct stat after;
  if (::fstat(opened.get(), &after) != 0) return std::unexpected(errno);
  if (int refused = refusal_for(after)) return std::unexpected(refused);
  return opened;
}

std::expected<UniqueFd, Errno> open_regular(const BeneathPath& file) {
  // The root has an empty last name and is its own parent, so there is no entry to look up.
  if (file.is_root()) return std::unexpected(EISDIR);
  auto folder = open_folder(file.parent());
  if (!folder) return std::unexpected(folder.error());
  return open_regular_at(folder->get(), std::string(file.name()));
}

std::expected<std::string, Errno> read_descriptor(int fd) {
  std::string out;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    // A read may return less than the buffer holds, so only zero ends the loop: 70000 bytes can
    // arrive as 65536, then 4464, then 0.
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

std::expected<std::string, std::error_code> read_regular_at(int folder_fd, const std::string& name) {
  auto fd = open_regular_at(folder_fd, name);
  if (!fd) return std::unexpected(as_code(fd.error()));
  auto bytes = read_descriptor(fd->get());
  if (!bytes) return std::unexpected(as_code(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::string, std::error_code> read_regular(const BeneathPath& file) {
  auto fd = open_regular(file);
  if (!fd) return std::unexpected(as_code(fd.error()));
  auto bytes = read_descriptor(fd->get());
  if (!bytes) return std::unexpected(as_code(bytes.error()));
  return std::move(*bytes);
}

}  // namespace fsutil
