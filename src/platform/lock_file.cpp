/*
 * Keeps writers of one file apart by creating a lock file that at most one of them can create at a
 * time. Both acquire_file_lock overloads work out the lock's name, open its folder and hand the
 * descriptor to acquire_in_folder, which creates, judges and removes the lock by name relative to
 * that descriptor. Success yields a FileLock that shares the folder descriptor and unlinks the
 * name on release.
 */
#include "platform/lock_file.h"

#include <optional>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/sys_error.h"

namespace platform::files {
namespace {

using namespace std::chrono;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file sets a failure flag on `out`, not badbit on `in`, so it comes back as an empty
  // string, which recorded_pid then rejects.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// The recorded owner as a process id that kill(2) can be asked about.
std::optional<pid_t> recorded_pid(std::string_view text) {
  text = base::trim(text);
  // std::from_chars takes no plus sign, so one is dropped here: "+12" gives 12, while "++12" and
  // "-1" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Parsing stops at the first character that is no digit, so the end is compared as well: "12x"
  // is refused, as is a number beyond 32 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // kill(0, ...) and kill(-n, ...) address process groups, not a process.
  if (value == 0 || value > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  return static_cast<pid_t>(value);
}

enum class Verdict { wait, remove };

// The first bytes of a small file in a folder, not following a link and not
// waiting on a FIFO; none when it cannot be read.
std::optional<std::string> read_small_file_at(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  UniqueFd owned(fd);
  struct stat info;
  // The non-blocking open succeeds on a FIFO or a folder too; they are turned away here, before
  // any read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  char buffer[64];
  std::string out;
  // The size is tested before each read of up to 64 bytes, so a longer file is cut off at about
  // 4096 bytes.
  while (out.size() < 4096) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

bool owner_is_alive(std::optional<std::string> text) {
  if (!text || !base::is_valid_utf8(*text)) return false;
  auto pid = recorded_pid(*text);
  if (!pid) return false;
  if (::kill(*pid, 0) == 0) return true;
  return errno == EPERM;
}

// What to do about a lock file that exists: wait for it, or remove it as stale.
Verdict judge_existing_lock(int folder, const std::string& name, base::Clock& clock) {
  struct stat info;
  // The lock may have been released since the failed creation; waiting leads to another attempt at
  // creating it.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Verdict::wait;
  auto modified = system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
  auto now = clock.wall_now();
  if (modified > now) return Verdict::wait;
  // A lock exactly 30 seconds old is still waited on. The owner is looked at after this test
  // because creating the file and writing the process id are separate steps: a fresh lock may
  // still be empty and would look ownerless.
  if (now - modified <= kLockStaleAfter) return Verdict::wait;
  if (owner_is_alive(read_small_file_at(folder, name))) return Verdict::wait;
  return Verdict::remove;
}

// Takes the lock file `name` in the open folder; `shown` is its path for
// sentences.
base::Result<FileLock> acquire_in_folder(std::shared_ptr<UniqueFd> folder, const std::string& name,
                                         const std::filesystem::path& shown, base::Clock& clock, FileSystem& fs);

}  // namespace

// FileLock's constructor is private and its friend is the LockAccess of this namespace, so the
// struct has to stand outside the unnamed namespace.
struct LockAccess {
  static FileLock make(std::shared_ptr<UniqueFd> folder, std::string name, std::filesystem::path path,
                       FileSystem& fs) {
    return FileLock(std::move(folder), std::move(name), std::move(path), fs);
  }
};

namespace {

base::Result<FileLock> acquire_in_folder(std::shared_ptr<UniqueFd> folder, const std::string& name,
                                         const std::filesystem::path& shown, base::Clock& clock, FileSystem& fs) {
  // A removed stale lock uses up an attempt as well, but without the 50 ms pause.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    auto created = fs.create_exclusive(folder->get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created) {
      // The lock is held by the file's existence, not by an open descriptor, so the descriptor is
      // closed at once. If the write fails, the file is removed so that it does not hold up other
      // writers.
      int error = write_all(*created, fmt::format("{}\n", ::getpid()), fs);
      (void)fs.close(*created);
      if (error != 0) {
        (void)fs.unlink(folder->get(), name.c_str());
        return base::fail(fmt::format("initialize lock {}: {}", shown.string(), base::system_error_text(error)));
      }
      return LockAccess::make(std::move(folder), name, shown, fs);
    }
    // EEXIST alone means that a lock is there to be judged; any other error ends the attempts at
    // once.
    if (created.error() != EEXIST) {
      return base::fail(fmt::format("create lock {}: {}", shown.string(), base::system_error_text(created.error())));
    }
    if (judge_existing_lock(folder->get(), name, clock) == Verdict::remove) {
      (void)fs.unlink(folder->get(), name.c_str());
      continue;
    }
    clock.sleep_for(kLockRetryDelay);
  }
  return base::fail(fmt::format("another writer is holding {} — try again in a moment", shown.string()));
}

}  // namespace

std::filesystem::path lock_path_for(const std::filesystem::path& guarded) {
  return std::filesystem::path(base::to_valid_utf8(guarded.string()) + ".lock");
}

bool lock_owner_is_alive(const std::filesystem::path& lock_path) {
  return owner_is_alive(read_small_file(lock_path));
}

// Clearing `held_` first makes a second call, or the destructor after a release, do nothing. A
// repeated unlink could remove a lock that another writer has since created under the same name. A
// moved-from lock is not held either, so its empty `folder_` is not dereferenced.
void FileLock::release() {
  if (!held_) return;
  held_ = false;
  (void)fs_->unlink(folder_->get(), name_.c_str());
}

base::Result<FileLock> acquire_file_lock(const std::filesystem::path& guarded, base::Clock& clock, FileSystem& fs) {
  auto lock_path = lock_path_for(guarded);
  std::filesystem::path folder = lock_path.parent_path();
  // A bare name such as "plan.md" has an empty parent, which open(2) would refuse.
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, since building the message may change errno.
    int error = errno;
    return base::fail(fmt::format("create lock {}: {}", lock_path.string(), base::system_error_text(error)));
  }
  return acquire_in_folder(std::make_shared<UniqueFd>(fd), lock_path.filename().string(), lock_path, clock, fs);
}

base::Result<FileLock> acquire_file_lock(const BeneathPath& guarded, base::Clock& clock, FileSystem& fs) {
  // This path serves the messages and FileLock::path(); the file itself is reached through `name`
  // and the opened folder.
  auto lock_path = lock_path_for(guarded.absolute());
  std::string name = base::to_valid_utf8(guarded.name()) + ".lock";
  auto folder = open_folder(guarded.parent());
  if (!folder) {
    return base::fail(
        fmt::format("create lock {}: {}", lock_path.string(), base::system_error_text(folder.error())));
  }
  return acquire_in_folder(std::make_shared<UniqueFd>(std::move(*folder)), name, lock_path, clock, fs);
}

}  // namespace platform::files
