#pragma once
// The single system calls that code above this layer makes on descriptors,
// on names in an open folder and on plain paths, where a higher-level seam
// (beneath.h, path_ops.h, atomic_write.h, readers.h) does not fit because the
// caller's own protocol depends on the call's exact result: a retry loop, an
// errno it tells apart, a descriptor it hands on.
//
// Each makes its call exactly once and answers exactly as the call does: the
// same return value, with errno set on failure. An interrupted call comes
// back as EINTR; retrying is the caller's job. Descriptors this opens carry
// only the flags the caller passes (O_CLOEXEC included).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace platform::files {

// open(2).
int open_path_raw(const char* path, int flags, mode_t mode = 0);
// openat(2).
int open_name(int folder_fd, const char* name, int flags, mode_t mode = 0);
// close(2): the descriptor is gone whatever the result.
int close_fd(int fd);
// lseek(2).
off_t seek_fd(int fd, off_t offset, int whence);
// read(2) and write(2).
ssize_t read_into(int fd, void* buffer, std::size_t size);
ssize_t write_from(int fd, const void* bytes, std::size_t size);
// stat(2) (a final link followed), fstat(2), fstatat(2) with the caller's
// flags (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH).
int stat_path_following(const char* path, struct stat* info);
int stat_fd(int fd, struct stat* info);
int stat_name(int folder_fd, const char* name, struct stat* info, int flags);
// statx(2).
int statx_name(int folder_fd, const char* name, int flags, unsigned mask, struct statx* info);
// mkdirat(2), unlinkat(2) and renameat(2) (which replaces the destination).
int make_folder_name(int folder_fd, const char* name, mode_t mode);
int unlink_name(int folder_fd, const char* name, int flags);
int rename_name(int from_folder, const char* from, int to_folder, const char* to);
// unlink(2) and rename(2) by path.
int unlink_path(const char* path);
int rename_path(const char* from, const char* to);
// fcntl(F_DUPFD_CLOEXEC): a second descriptor for the same open file.
int dup_fd_cloexec(int fd);
// poll(2) on one descriptor for input: above 0 when readable (or closed by
// the other end), 0 when `timeout_ms` passed first, -1 on failure.
int poll_readable(int fd, int timeout_ms);
// getuid(2): the process's real user id.
uid_t real_user_id();

}  // namespace platform::files
