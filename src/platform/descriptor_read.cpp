/*
 * Wraps read(2) so that interruptions stay hidden, while a short count is handed back as it came.
 */
#include "platform/descriptor_read.h"

#include <unistd.h>

#include <cerrno>

namespace platform::files {

std::expected<std::size_t, Errno> read_some(int fd, char* buffer, std::size_t size) {
  while (true) {
    ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

}  // namespace platform::files
