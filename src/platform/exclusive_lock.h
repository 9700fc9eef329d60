#pragma once
// One holder at a time for a long operation, across the threads of this
// process and across processes: an exclusive flock(2) on a lock file, taken
// by waiting for as long as another holder has it. The kernel lets go when
// the holder's file is closed, also when its process dies, so a crashed
// holder never leaves the operation locked for ever.
//
// The lock file stays in place (removing it would let a later holder lock a
// new file while an earlier one still holds the old). It is created
// owner-only and never followed through a link.
#include <filesystem>

#include "base/result.h"
#include "platform/beneath.h"

namespace platform {

class ExclusiveLock {
 public:
  // Blocks until the lock is held. Errors: "open {}: {}" (path, the
  // system's text) or "lock {}: {}".
  static base::Result<ExclusiveLock> acquire(const std::filesystem::path& lock_file);

  ExclusiveLock(ExclusiveLock&&) noexcept = default;
  ExclusiveLock& operator=(ExclusiveLock&&) noexcept = default;
  // Closing the file releases the lock.
  ~ExclusiveLock() = default;

 private:
  explicit ExclusiveLock(platform::files::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::files::UniqueFd fd_;
};

}  // namespace platform
