#include "store/atomic_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "base/random.h"
#include "base/sys_error.h"

namespace fsutil {
namespace {

// Every random name drawn before giving up on a folder crowded with siblings.
constexpr int kMaxTempNames = 65536;
constexpr std::size_t kRandomChars = 6;

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The folder that will hold the temporary sibling, or none for a target that
// names no file (empty, or only the root).
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& target) {
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text == "/") return std::nullopt;
  std::filesystem::path trimmed(text);
  std::filesystem::path parent = trimmed.parent_path();
  if (parent.empty()) return std::filesystem::path(".");
  return parent;
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Durability of the rename is best effort: the replace itself has happened.
  (void)sync_descriptor(fd);
  ::close(fd);
}

}  // namespace

int sync_descriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

// The steps of an atomic write; `replace` chooses between renaming over the
// target and refusing a target that exists.
base::Result<RenameOutcome> write_through_temp(const std::filesystem::path& target, std::string_view bytes,
                                               std::string_view prefix, bool replace) {
  auto parent = parent_folder(target);
  if (!parent) return base::fail(fmt::format("no parent dir for {}", target.string()));

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxTempNames; ++attempt) {
    temp = *parent / (std::string(prefix) + base::random_alnum(kRandomChars));
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    int error = errno;
    return base::fail(fmt::format("temp file in {}: {}", parent->string(), base::system_error_text(error)));
  }
  // The umask may only have narrowed 0600; make the mode exactly what the
  // target is promised to end with.
  (void)::fchmod(fd, 0600);

  auto abandon = [&](std::string sentence) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return base::fail(std::move(sentence));
  };
  if (int error = write_all(fd, bytes); error != 0) {
    return abandon(fmt::format("write {}: {}", target.string(), base::system_error_text(error)));
  }
  if (int error = sync_descriptor(fd); error != 0) {
    return abandon(fmt::format("sync {}: {}", target.string(), base::system_error_text(error)));
  }
  ::close(fd);
  fd = -1;
  if (replace) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      int error = errno;
      return abandon(fmt::format("rename into {}: {}", target.string(), base::system_error_text(error)));
    }
  } else {
    auto placed = rename_noreplace(temp, target);
    if (!placed) return abandon(fmt::format("rename into {}: {}", target.string(), placed.error()));
    if (*placed == RenameOutcome::target_exists) {
      ::unlink(temp.c_str());
      return RenameOutcome::target_exists;
    }
  }
  sync_folder(*parent);
  return RenameOutcome::renamed;
}

}  // namespace

base::Status write_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view prefix) {
  auto written = write_through_temp(target, bytes, prefix, true);
  if (!written) return base::fail(std::move(written.error()));
  return {};
}

base::Result<RenameOutcome> write_atomic_new(const std::filesystem::path& target, std::string_view bytes,
                                             std::string_view prefix) {
  return write_through_temp(target, bytes, prefix, false);
}

base::Result<RenameOutcome> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return RenameOutcome::renamed;
  }
  int error = errno;
  if (error == EEXIST) return RenameOutcome::target_exists;
  if (error != EINVAL && error != ENOSYS) return base::fail(base::system_error_text(error));

  // The file system cannot rename without replacing. A hard link refuses an
  // existing destination atomically; it cannot move folders.
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return base::fail(base::system_error_text(errno));
  if (S_ISDIR(info.st_mode)) return base::fail(base::system_error_text(error));
  if (::link(from.c_str(), to.c_str()) != 0) {
    int link_error = errno;
    if (link_error == EEXIST) return RenameOutcome::target_exists;
    return base::fail(base::system_error_text(link_error));
  }
  if (::unlink(from.c_str()) != 0) {
    int unlink_error = errno;
    ::unlink(to.c_str());
    return base::fail(base::system_error_text(unlink_error));
  }
  return RenameOutcome::renamed;
}

}  // namespace fsutil
