/*
 * Guards a file against concurrent writers by creating a neighbouring lock file that holds the
 * owner's process id. acquire_file_lock tries to create it; when it already exists,
 * judge_existing_lock decides between waiting and removing it as stale, and the loop tries again
 * up to a fixed number of attempts. Only a lock that is old enough and whose recorded owner is not
 * found alive is removed. The lock is given back by unlinking the file in release.
 */
#include "store/lock_file.h"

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

namespace fsutil {
namespace {

using namespace std::chrono;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // None means the file could not be read. An empty file gives an empty string, in which
  // recorded_pid then finds no owner.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// The recorded owner as a process id that kill(2) can be asked about.
std::optional<pid_t> recorded_pid(std::string_view text) {
  text = base::trim(text);
  // std::from_chars accepts no leading plus sign, so one is removed first: "+42\n" is trimmed and
  // read as 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // The number must use up the whole text; "12 34" names no owner.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // kill(0, ...) and kill(-n, ...) address process groups, not a process.
  if (value == 0 || value > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
  return static_cast<pid_t>(value);
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write(2) may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

enum class Verdict { wait, remove };

// What to do about a lock file that exists: wait for it, or remove it as stale.
Verdict judge_existing_lock(const std::filesystem::path& lock_path, base::Clock& clock) {
  struct stat info;
  // The holder may have released the lock since the failed create; waiting lets the next attempt
  // find out.
  if (::stat(lock_path.c_str(), &info) != 0) return Verdict::wait;
  auto modified = system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
  auto now = clock.wall_now();
  // A modification time in the future, as after the clock was set back, gives no usable age.
  if (modified > now) return Verdict::wait;
  // Age is tested before the owner, so a lock just created but still without its process id is
  // waited for.
  if (now - modified <= kLockStaleAfter) return Verdict::wait;
  if (lock_owner_is_alive(lock_path)) return Verdict::wait;
  return Verdict::remove;
}

}  // namespace

std::filesystem::path lock_path_for(const std::filesystem::path& guarded) {
  // The suffix is added to the full name, so "main.json" is guarded by "main.json.lock".
  return std::filesystem::path(base::to_valid_utf8(guarded.string()) + ".lock");
}

bool lock_owner_is_alive(const std::filesystem::path& lock_path) {
  auto text = read_small_file(lock_path);
  if (!text || !base::is_valid_utf8(*text)) return false;
  auto pid = recorded_pid(*text);
  if (!pid) return false;
  // Signal 0 delivers nothing and only checks that the process can be signalled. EPERM means that
  // it exists but may not be signalled by this one, so it counts as alive.
  if (::kill(*pid, 0) == 0) return true;
  return errno == EPERM;
}

void FileLock::release() {
  if (!held_) return;
  // Cleared before the unlink, so a second call does nothing and cannot remove a lock that someone
  // else has taken since.
  held_ = false;
  ::unlink(path_.c_str());
}

base::Result<FileLock> acquire_file_lock(const std::filesystem::path& guarded, base::Clock& clock) {
  auto lock_path = lock_path_for(guarded);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // O_EXCL makes creation and the test for existence one step, so only one of several competing
    // writers succeeds.
    int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      int error = write_all(fd, fmt::format("{}\n", ::getpid()));
      ::close(fd);
      // A lock left without a complete process id would hold up other writers until it became
      // stale, so it is taken away at once.
      if (error != 0) {
        ::unlink(lock_path.c_str());
        return base::fail(fmt::format("initialize lock {}: {}", lock_path.string(), base::system_error_text(error)));
      }
      return FileLock(lock_path);
    }
    // Only an existing file means that someone else holds the lock; other errors, such as a
    // missing folder, would not pass by waiting.
    if (errno != EEXIST) {
      int error = errno;
      return base::fail(fmt::format("create lock {}: {}", lock_path.string(), base::system_error_text(error)));
    }
    if (judge_existing_lock(lock_path, clock) == Verdict::remove) {
      ::unlink(lock_path.c_str());
      // The retry follows without a pause but uses up an attempt, so the loop stays bounded.
      continue;
    }
    clock.sleep_for(kLockRetryDelay);
  }
  return base::fail(fmt::format("another writer is holding {} — try again in a moment", lock_path.string()));
}

}  // namespace fsutil
