/*
 * Thin forwarders to single system calls, with no state, no retry and no translation of errors.
 * Callers read errno straight after a failure, before another call can change it.
 */
#include "platform/descriptor_calls.h"

#include <poll.h>
#include <stdio.h>
#include <unistd.h>

namespace platform::files {

int open_path_raw(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int open_name(int folder_fd, const char* name, int flags, mode_t mode) {
  return ::openat(folder_fd, name, flags, mode);
}
// Linux releases the descriptor even when close reports EINTR, so a repeated close could hit a
// number another thread has just been given.
int close_fd(int fd) { return ::close(fd); }
off_t seek_fd(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
ssize_t read_into(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
// May write fewer bytes than asked; the caller continues from the returned count.
ssize_t write_from(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int stat_path_following(const char* path, struct stat* info) { return ::stat(path, info); }
int stat_fd(int fd, struct stat* info) { return ::fstat(fd, info); }
int stat_name(int folder_fd, const char* name, struct stat* info, int flags) {
  return ::fstatat(folder_fd, name, info, flags);
}
int statx_name(int folder_fd, const char* name, int flags, unsigned mask, struct statx* info) {
  return ::statx(folder_fd, name, flags, mask, info);
}
int make_folder_name(int folder_fd, const char* name, mode_t mode) { return ::mkdirat(folder_fd, name, mode); }
int unlink_name(int folder_fd, const char* name, int flags) { return ::unlinkat(folder_fd, name, flags); }
int rename_name(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat(from_folder, from, to_folder, to);
}
int unlink_path(const char* path) { return ::unlink(path); }
int rename_path(const char* from, const char* to) { return ::rename(from, to); }
// The 0 is the lowest number the copy may get. Both descriptors share one file offset, so a seek
// or read through one moves the other.
int dup_fd_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int poll_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  // The result is 1 for a hang-up or error too, as poll reports those unasked; the following read
  // tells them apart. A negative timeout waits without limit.
  return ::poll(&entry, 1, timeout_ms);
}
uid_t real_user_id() { return ::getuid(); }

}  // namespace platform::files
