/*
 * Takes a whole-file flock on a freshly opened descriptor and hands that descriptor to the
 * returned lock object.
 */
#include "platform/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.h"

namespace platform {

base::Result<ExclusiveLock> ExclusiveLock::acquire(const std::filesystem::path& lock_file) {
  // flock belongs to the open file, so opening anew on each call makes threads of one process
  // exclude each other too.
  platform::files::UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return base::fail(fmt::format("open {}: {}", lock_file.string(), base::system_error_text(errno)));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return base::fail(fmt::format("lock {}: {}", lock_file.string(), base::system_error_text(errno)));
  }
  return ExclusiveLock(std::move(fd));
}

}  // namespace platform
