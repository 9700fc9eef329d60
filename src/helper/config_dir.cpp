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
#include "platform/file_system.h"

namespace helper {

namespace {

std::string errno_text(int error) { return base::system_error_text(error); }

int chmod_retrying(const char* path, mode_t mode) {
  int rc;
  do {
    rc = ::chmod(path, mode);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int fchmod_retrying(int fd, mode_t mode) {
  int rc;
  do {
    rc = ::fchmod(fd, mode);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);  // best effort: the rename itself already happened
  ::close(fd);
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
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
  std::filesystem::create_directories(path, ec);
  if (ec) return base::fail(fmt::format("couldn't create {}: {}", path.string(), base::system_error_text(ec)));
  if (chmod_retrying(path.c_str(), 0700) != 0) {
    return base::fail(
        fmt::format("couldn't make {} owner-only: {}", path.string(), errno_text(errno)));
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
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(errno)));
  }
  auto abandon = [&](std::string sentence) {
    ::close(fd);
    ::unlink(temp.c_str());
    return base::fail(std::move(sentence));
  };
  if (int error = fsutil::write_all(fd, bytes); error != 0) return abandon(errno_text(error));
  if (fchmod_retrying(fd, 0600) != 0) {
    return abandon(
        fmt::format("couldn't make {} owner-only: {}", path.string(), errno_text(errno)));
  }
  if (fsync_retrying(fd) != 0) {
    return abandon(fmt::format("couldn't write {}: {}", path.string(), errno_text(errno)));
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return base::fail(fmt::format("couldn't write {}: {}", path.string(), errno_text(error)));
  }
  sync_folder(folder);
  return {};
}

}  // namespace helper
