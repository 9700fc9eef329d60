/*
 * Finds the home folder, makes the private configuration folder and replaces files in it whole.
 * Failures come back as sentences to show, built from the errno of the failing call. A write goes
 * to a temporary file in the target's folder, which gets its mode, is flushed and closed, and only
 * then takes the target's name; that order keeps the old file intact until the new one is
 * complete.
 */
#include "base/sys_error.h"
#include "helper/config_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/core.h>

#include "base/random.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"

namespace helper {

namespace {

std::string errno_text(int error) { return base::system_error_text(error); }

// chmod(2) / fchmod(2), retried while a signal interrupts: 0 or the errno.
platform::files::Errno chmod_retrying(const std::filesystem::path& path, mode_t mode) {
  platform::files::Errno error;
  do {
    error = platform::files::change_mode(path, mode);
  } while (error == EINTR);
  return error;
}

platform::files::Errno fchmod_retrying(int fd, mode_t mode) {
  platform::files::Errno error;
  do {
    error = platform::files::change_mode(fd, mode);
  } while (error == EINTR);
  return error;
}

// The rename changes the folder's entries, not the file, so the folder itself has to be flushed
// for the new name to survive a power loss. A folder that cannot be opened is skipped.
void sync_folder(const std::filesystem::path& folder) {
  int fd = platform::files::open_path_raw(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)platform::files::sync_descriptor(fd);  // best effort: the rename itself already happened
  platform::files::close_fd(fd);
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    return platform::process_getenv(name);
  };
}

base::Result<std::filesystem::path> home_folder(const EnvLookup& env) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (auto value = env(name); value && !value->empty()) return std::filesystem::path(*value);
  }
  return base::fail("couldn't find your home directory");
}

base::Status create_config_dir(const std::filesystem::path& path) {
  std::error_code ec;
  platform::files::create_directories(path, ec);
  if (ec) return base::fail(fmt::format("couldn't create {}: {}", path.string(), base::system_error_text(ec)));
  // Creating alone is not enough: the umask shapes a new folder's mode and an existing folder
  // keeps its old one. Only the last folder is changed, not its parents.
  if (platform::files::Errno error = chmod_retrying(path, 0700); error != 0) {
    return base::fail(
        fmt::format("couldn't make {} owner-only: {}", path.string(), errno_text(error)));
  }
  return {};
}

base::Status write_owner_only(const std::filesystem::path& path, std::string_view bytes) {
  // A minimal atomic replacement of our own: the store's shared atomic
  // writer lives with the vault code and this folder is not a vault.
  std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent part. The temporary file must be in the same folder as the
  // target, since a rename cannot cross file systems.
  if (folder.empty()) folder = ".";
  std::filesystem::path temp;
  int fd = -1;
  // Only a name already taken is worth another try; any other error, such as a missing permission,
  // ends the loop with errno still set for the message below.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / (".velkin-helper-" + base::random_alnum(6));
    // O_EXCL guarantees a new file, never an existing one or a link of that name, and the mode
    // given here means the bytes are at no time readable by others.
    fd = platform::files::open_path_raw(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(errno)));
  }
  // For failures while the descriptor is open. The sentence is built before the call, so closing
  // and unlinking cannot disturb the errno it reports.
  auto abandon = [&](std::string sentence) {
    platform::files::close_fd(fd);
    platform::files::unlink_path(temp.c_str());
    return base::fail(std::move(sentence));
  };
  if (int error = platform::files::write_all(fd, bytes); error != 0) return abandon(errno_text(error));
  // The umask may have taken bits from the mode given at creation; this sets exactly 0600.
  if (platform::files::Errno error = fchmod_retrying(fd, 0600); error != 0) {
    return abandon(
        fmt::format("couldn't make {} owner-only: {}", path.string(), errno_text(error)));
  }
  // Flushed before the rename, as otherwise a crash could leave the final name on a file whose
  // bytes never reached the disk.
  if (platform::files::Errno error = platform::files::sync_descriptor(fd); error != 0) {
    return abandon(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  // A close can report a late write error. It must not be followed by abandon, which would close
  // the descriptor a second time.
  if (platform::files::close_fd(fd) != 0) {
    int error = errno;
    platform::files::unlink_path(temp.c_str());
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  if (platform::files::rename_path(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because the unlink may overwrite errno.
    int error = errno;
    platform::files::unlink_path(temp.c_str());
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  sync_folder(folder);
  return {};
}

}  // namespace helper
