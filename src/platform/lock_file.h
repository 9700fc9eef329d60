#pragma once
// The advisory lock file that keeps writers of one file apart, across threads
// and across processes (the application, velkin-helper and outside agents all
// follow the same protocol; there is no in-process mutex behind it).
//
// Format: "<file>.lock" beside the guarded file (its own extension stays:
// Inbox/plan.md is guarded by Inbox/plan.md.lock), created exclusively,
// write-only, mode 0666 before the umask, holding the owner's process id in
// decimal and one line feed.
//
// A writer tries up to 200 times, 50 ms apart (about 10 seconds in all). A lock
// whose modification time is more than 30 seconds in the past and whose owner
// no longer runs is stale: it is removed and the next attempt follows at once.
// A lock that is only old, or only ownerless, is waited on.
//
// The lock file is created, written, closed and removed through the
// `FileSystem` handed in (file_system.h), the real one unless a test chooses
// otherwise.
#include <chrono>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "platform/file_system.h"

namespace platform::files {

inline constexpr int kLockAttempts = 200;
inline constexpr std::chrono::milliseconds kLockRetryDelay{50};
inline constexpr std::chrono::seconds kLockStaleAfter{30};

// "<guarded path>.lock"; the guarded path as text, invalid UTF-8 replaced.
std::filesystem::path lock_path_for(const std::filesystem::path& guarded);

// Whether the process recorded in a lock file still runs: the file's trimmed
// text must be an unsigned decimal number (a leading "+" allowed) naming a
// process id from 1 to INT_MAX, and kill(pid, 0) must succeed or fail with
// EPERM (the process exists but belongs to someone else). Unreadable or
// non-UTF-8 files, other text, 0 and ids beyond INT_MAX are no live owner,
// so a planted "0" or "-1" can never block writers for ever.
bool lock_owner_is_alive(const std::filesystem::path& lock_path);

// A held lock file; removed (ignoring errors) on release or destruction,
// through the handle of the folder it was created in.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept
      : folder_(std::move(other.folder_)),
        name_(std::move(other.name_)),
        path_(std::move(other.path_)),
        fs_(other.fs_),
        held_(std::exchange(other.held_, false)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  // The lock file's path, for sentences.
  const std::filesystem::path& path() const { return path_; }
  void release();

 private:
  friend struct LockAccess;
  FileLock(std::shared_ptr<UniqueFd> folder, std::string name, std::filesystem::path path, FileSystem& fs)
      : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)), fs_(&fs), held_(true) {}
  std::shared_ptr<UniqueFd> folder_;
  std::string name_;
  std::filesystem::path path_;
  FileSystem* fs_;
  bool held_;
};

// Takes the lock of `guarded`, waiting as described above. Errors:
// "create lock {}: {}", "initialize lock {}: {}",
// "another writer is holding {} — try again in a moment" (the lock path).
// Waits and lock ages are measured on `clock`; the lock is released through
// `fs`, which must outlive it.
base::Result<FileLock> acquire_file_lock(const std::filesystem::path& guarded, base::Clock& clock = base::real_clock(),
                                         FileSystem& fs = real_file_system());
// The same beneath a vault root: the lock is made, judged and removed in the
// guarded file's folder as found from the root's handle, so a folder swapped
// for a link cannot carry it elsewhere. A folder that cannot be reached is
// "create lock {}: {}".
base::Result<FileLock> acquire_file_lock(const BeneathPath& guarded, base::Clock& clock = base::real_clock(),
                                         FileSystem& fs = real_file_system());

// Runs `action` (returning a base::Result<T> or base::Status) while holding the
// lock of `guarded`, and removes the lock afterwards whether the action
// succeeded, failed or threw. Returns the action's result unchanged, or the
// lock failure sentence without running it.
template <class Guarded, class Action>
auto with_file_lock(const Guarded& guarded, Action&& action, base::Clock& clock = base::real_clock(),
                    FileSystem& fs = real_file_system()) -> std::invoke_result_t<Action&> {
  auto lock = acquire_file_lock(guarded, clock, fs);
  if (!lock) return base::fail(std::move(lock.error()));
  auto result = action();
  lock->release();
  return result;
}

}  // namespace platform::files
