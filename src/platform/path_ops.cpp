/*
 * Passes path operations on to std::filesystem or straight to the system calls, and holds no state
 * of its own. The two groups report failure differently: the first through the caller's `ec`, the
 * second mostly as a returned errno value, though open_path leaves it in errno and may_execute
 * keeps only yes or no. The three stat calls share one conversion, so their results can be
 * compared field by field.
 */
#include "platform/path_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::files {

namespace fs = std::filesystem;

bool is_regular_file(const fs::path& path, std::error_code& ec) { return fs::is_regular_file(path, ec); }
bool is_directory(const fs::path& path, std::error_code& ec) { return fs::is_directory(path, ec); }
bool exists(const fs::path& path, std::error_code& ec) { return fs::exists(path, ec); }
fs::file_status status(const fs::path& path, std::error_code& ec) { return fs::status(path, ec); }
fs::file_status symlink_status(const fs::path& path, std::error_code& ec) { return fs::symlink_status(path, ec); }
bool is_empty(const fs::path& path, std::error_code& ec) { return fs::is_empty(path, ec); }
std::uintmax_t file_size(const fs::path& path, std::error_code& ec) { return fs::file_size(path, ec); }

fs::path absolute(const fs::path& path, std::error_code& ec) { return fs::absolute(path, ec); }
fs::path canonical(const fs::path& path, std::error_code& ec) { return fs::canonical(path, ec); }
fs::path weakly_canonical(const fs::path& path, std::error_code& ec) { return fs::weakly_canonical(path, ec); }

bool create_directory(const fs::path& path, std::error_code& ec) { return fs::create_directory(path, ec); }
bool create_directories(const fs::path& path, std::error_code& ec) { return fs::create_directories(path, ec); }
void set_permissions(const fs::path& path, fs::perms perms, std::error_code& ec) {
  fs::permissions(path, perms, fs::perm_options::replace, ec);
}
bool remove(const fs::path& path, std::error_code& ec) { return fs::remove(path, ec); }
std::uintmax_t remove_all(const fs::path& path, std::error_code& ec) { return fs::remove_all(path, ec); }
void rename(const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); }

std::vector<fs::directory_entry> folder_entries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::directory_entry> entries;
  // A failed increment also moves the iterator to the end, so entries gathered before the failure
  // are still returned. Callers must check `ec` before taking the list as complete.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return entries;
}

// errno is read only on the failing branch, because a successful call may leave an older value in
// it.
Errno make_folder(const fs::path& path, mode_t mode) { return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno; }
Errno change_mode(const fs::path& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0 ? 0 : errno; }
Errno change_mode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0 ? 0 : errno; }

namespace {

StatFacts facts_of(const struct stat& info) {
  return StatFacts{info.st_mode, info.st_uid, static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtime)};
}

}  // namespace

// A link whose target is gone still succeeds here, since lstat describes the link itself.
std::expected<StatFacts, Errno> stat_no_follow(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(errno);
  return facts_of(info);
}

std::expected<StatFacts, Errno> stat_open(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  return facts_of(info);
}

// `mode` counts only when the flags make a file (O_CREAT or O_TMPFILE), and the umask is then
// taken off it.
UniqueFd open_path(const fs::path& path, int flags, mode_t mode) {
  return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

// access(2) judges by the real user id, not the one effective_user returns, and X_OK on a folder
// means that it can be searched.
bool may_execute(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

std::expected<StatFacts, Errno> stat_in(int folder_fd, const char* name) {
  struct stat info {};
  if (::fstatat(folder_fd, name, &info, 0) != 0) return std::unexpected(errno);
  return facts_of(info);
}

uid_t effective_user() { return ::geteuid(); }

}  // namespace platform::files
