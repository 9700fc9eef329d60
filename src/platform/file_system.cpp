/*
 * Forwards each file operation to its system call and turns the -1 convention into a returned
 * errno, so callers need not read the global themselves. write_all sits on top and reaches the
 * descriptor only through the FileSystem it is given, so a substitute sees each attempt.
 */
#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform::files {
namespace {

class RealFileSystem final : public FileSystem {
 public:
  std::expected<int, Errno> create_exclusive(int folder, const char* name, int flags, mode_t mode) override {
    // O_EXCL refuses a name already taken, even by a dangling link, so a returned descriptor is
    // for a file this call made.
    int fd = ::openat(folder, name, flags | O_CREAT | O_EXCL, mode);
    if (fd < 0) return std::unexpected(errno);
    return fd;
  }
  std::expected<std::size_t, Errno> write(int fd, std::string_view bytes) override {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(written);
  }
  int fsync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
  int rename(int from_folder, const char* from, int to_folder, const char* to) override {
    return ::renameat(from_folder, from, to_folder, to) == 0 ? 0 : errno;
  }
  int rename_noreplace(int from_folder, const char* from, int to_folder, const char* to) override {
    return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
  }
  int link(int from_folder, const char* from, int to_folder, const char* to) override {
    return ::linkat(from_folder, from, to_folder, to, 0) == 0 ? 0 : errno;
  }
  int unlink(int folder, const char* name) override { return ::unlinkat(folder, name, 0) == 0 ? 0 : errno; }
  int close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }
};

}  // namespace

FileSystem& real_file_system() {
  static RealFileSystem real;
  return real;
}

int write_all(int fd, std::string_view bytes, FileSystem& fs) {
  while (!bytes.empty()) {
    auto written = fs.write(fd, bytes);
    if (!written) {
      // Nothing was taken, so the same bytes are offered again.
      if (written.error() == EINTR) continue;
      return written.error();
    }
    // Without this, a write that keeps taking nothing would loop forever.
    if (*written == 0) return EIO;
    // With 10 bytes offered and 4 taken, the next round offers the last 6.
    bytes.remove_prefix(*written);
  }
  return 0;
}

}  // namespace platform::files
