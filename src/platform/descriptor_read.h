#pragma once
// Reading an open descriptor a piece at a time, for readers that stop early
// (the first lines of a file) or pass the bytes on as they come (a copy)
// rather than holding the whole file; read_descriptor (beneath.h) takes the
// rest of a descriptor at once.
#include <cstddef>
#include <expected>

#include "platform/beneath.h"

namespace platform::files {

// read(2) into `buffer`, retried when interrupted: how many bytes came (0 at
// the end of the file), or the errno of the failure. A non-blocking
// descriptor with nothing ready fails with EAGAIN.
std::expected<std::size_t, Errno> read_some(int fd, char* buffer, std::size_t size);

}  // namespace platform::files
