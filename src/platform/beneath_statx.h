#pragma once
// statx(2) beneath a vault root: the times and sizes that lstat does not
// give (the birth time above all), for a place found from the root's handle
// at the moment of the call, like every operation in beneath.h.
#include <fcntl.h>
#include <sys/stat.h>

#include <expected>

#include "platform/beneath.h"

namespace platform::files {

// statx of the place itself (a final link is not followed), asked through
// the handle of the folder that holds it; `mask` as for statx(2).
std::expected<struct statx, Errno> statx_at(const BeneathPath& place, unsigned mask);

// statx of an open descriptor.
std::expected<struct statx, Errno> statx_open(int fd, unsigned mask);

}  // namespace platform::files
