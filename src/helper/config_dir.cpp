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
fsutil::Errno chmod_retrying(const std::filesystem::path& path, mode_t mode) {
  fsutil::Errno error;
  do {
    error = fsutil::change_mode(path, mode);
  } while (error == EINTR);
  return error;
}

fsutil::Errno fchmod_retrying(int fd, mode_t mode) {
  fsutil::Errno error;
  do {
    error = fsutil::change_mode(fd, mode);
  } while (error == EINTR);
  return error;
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = fsutil::open_path_raw(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsutil::sync_descriptor(fd);  // best effort: the rename itself already happened
  fsutil::close_fd(fd);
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
  fsutil::create_directories(path, ec);
  if (ec) return base::fail(fmt::format("couldn't create {}: {}", path.string(), base::system_error_text(ec)));
  if (fsutil::Errno error = chmod_retrying(path, 0700); error != 0) {
    return base::fail(
        fmt::format("couldn't make {} owner-only: {}", path.string(), errno_text(error)));
  }
  return {};
}

base::Status write_owner_only(const std::filesystem::path& path, std::string_view bytes) {
  // A minimal atomic replacement of our own: the store's shared atomic
  // writer lives with the vault code and this folder is not a vault.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / (".velkin-helper-" + base::random_alnum(6));
    fd = fsutil::open_path_raw(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(errno)));
  }
  auto abandon = [&](std::string sentence) {
    fsutil::close_fd(fd);
    fsutil::unlink_path(temp.c_str());
    return base::fail(std::move(sentence));
  };
  if (int error = fsutil::write_all(fd, bytes); error != 0) return abandon(errno_text(error));
  if (fsutil::Errno error = fchmod_retrying(fd, 0600); error != 0) {
    return abandon(
        fmt::format("couldn't make {} owner-only: {}", path.string(), errno_text(error)));
  }
  if (fsutil::Errno error = fsutil::sync_descriptor(fd); error != 0) {
    return abandon(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  if (fsutil::close_fd(fd) != 0) {
    int error = errno;
    fsutil::unlink_path(temp.c_str());
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  if (fsutil::rename_path(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    fsutil::unlink_path(temp.c_str());
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  sync_folder(folder);
  return {};
}

}  // namespace helper
