#pragma once
// The system calls of the write protocol (atomic_write.h, lock_file.h) behind
// one seam, so every failure path of that protocol can be reached in a test
// by handing in a file system that refuses a chosen call, whoever runs it.
//
// Each method is one system call on an open folder or descriptor, made once:
// an interrupted call comes back as EINTR and retrying is the caller's job.
// Results are 0 or the errno of the failure. Reads, stats, locks and the
// opening of folders stay direct calls: they are not part of what a writer
// commits to the disk.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string_view>

#include "platform/beneath.h"

namespace platform::files {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // openat(folder, name, flags | O_CREAT | O_EXCL, mode): the new descriptor.
  virtual std::expected<int, Errno> create_exclusive(int folder, const char* name, int flags, mode_t mode) = 0;
  // write(2): how many bytes were taken, which may be fewer than offered.
  virtual std::expected<std::size_t, Errno> write(int fd, std::string_view bytes) = 0;
  virtual int fsync(int fd) = 0;
  // renameat(2), replacing whatever is at the destination.
  virtual int rename(int from_folder, const char* from, int to_folder, const char* to) = 0;
  // renameat2(2) with RENAME_NOREPLACE.
  virtual int rename_noreplace(int from_folder, const char* from, int to_folder, const char* to) = 0;
  // linkat(2) without following a link.
  virtual int link(int from_folder, const char* from, int to_folder, const char* to) = 0;
  // unlinkat(2) of a file (not a folder).
  virtual int unlink(int folder, const char* name) = 0;
  // close(2): the descriptor is gone whatever the result.
  virtual int close(int fd) = 0;
};

// The process's real file system.
FileSystem& real_file_system();

// Writes all of `bytes` to `fd`, going on after short writes and retrying
// interrupted ones; a write that takes nothing counts as EIO. Returns 0 or the
// errno of the failure.
int write_all(int fd, std::string_view bytes, FileSystem& fs = real_file_system());

}  // namespace platform::files
