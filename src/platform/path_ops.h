#pragma once
// File-system operations by path, for files and folders outside a vault (the
// application's own folders, scratch folders, the runtimes it installs, the
// programs it looks for); a path beneath a vault root goes through beneath.h.
//
// Each answers exactly as its std::filesystem namesake given an error_code:
// the failure, if any, in `ec` (cleared on success), and nothing thrown.
// Queries that find nothing at the path answer false or an empty status
// without an error, as the standard ones do.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/beneath.h"

namespace platform::files {

// Links followed.
bool is_regular_file(const std::filesystem::path& path, std::error_code& ec);
bool is_directory(const std::filesystem::path& path, std::error_code& ec);
bool exists(const std::filesystem::path& path, std::error_code& ec);
std::filesystem::file_status status(const std::filesystem::path& path, std::error_code& ec);
// A final link itself, not what it names.
std::filesystem::file_status symlink_status(const std::filesystem::path& path, std::error_code& ec);
// An empty file or a folder with no entries.
bool is_empty(const std::filesystem::path& path, std::error_code& ec);
std::uintmax_t file_size(const std::filesystem::path& path, std::error_code& ec);

std::filesystem::path absolute(const std::filesystem::path& path, std::error_code& ec);
std::filesystem::path canonical(const std::filesystem::path& path, std::error_code& ec);
std::filesystem::path weakly_canonical(const std::filesystem::path& path, std::error_code& ec);

// True when the folder was made (false, without an error, when one is there).
bool create_directory(const std::filesystem::path& path, std::error_code& ec);
bool create_directories(const std::filesystem::path& path, std::error_code& ec);
// The permission bits, replaced whole.
void set_permissions(const std::filesystem::path& path, std::filesystem::perms perms, std::error_code& ec);
// A file, a link or an empty folder; true when something was removed.
bool remove(const std::filesystem::path& path, std::error_code& ec);
// A whole tree, links removed and never followed; how many entries went.
std::uintmax_t remove_all(const std::filesystem::path& path, std::error_code& ec);
// rename(2): replaces a file, or an empty folder, at `to`.
void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// The entries of a folder in the system's order, "." and ".." left out; a
// failure to open or read the folder ends the list, with the error in `ec`.
std::vector<std::filesystem::directory_entry> folder_entries(const std::filesystem::path& folder, std::error_code& ec);

// mkdir(2) with `mode` (less the umask): 0 or the errno of the failure
// (EEXIST when anything is at the path already).
Errno make_folder(const std::filesystem::path& path, mode_t mode);
// chmod(2), links followed: 0 or the errno of the failure.
Errno change_mode(const std::filesystem::path& path, mode_t mode);
// fchmod(2) on an open descriptor: 0 or the errno of the failure.
Errno change_mode(int fd, mode_t mode);

// What lstat(2) (the path itself, never what a link names) or fstat(2) (an
// open descriptor) tells of a file: its kind, owner, permission bits, size.
struct StatFacts {
  mode_t mode = 0;  // st_mode: the kind and the permission bits
  uid_t owner = 0;
  std::uint64_t size = 0;
  std::int64_t modified_sec = 0;  // st_mtime, seconds since the epoch
};
std::expected<StatFacts, Errno> stat_no_follow(const std::filesystem::path& path);
std::expected<StatFacts, Errno> stat_open(int fd);
// fstatat(2) of a name in an open folder, a final link followed.
std::expected<StatFacts, Errno> stat_in(int folder_fd, const char* name);

// open(2) with the caller's flags (O_CLOEXEC is always added) and the mode of
// a file it makes; an empty descriptor when it fails, errno telling why.
UniqueFd open_path(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Whether the process may execute the file (access(2) with X_OK).
bool may_execute(const std::filesystem::path& path);

// The process's effective user id.
uid_t effective_user();

}  // namespace platform::files
