#pragma once
// Reading regular files through folder handles, for files found beneath a
// vault root (platform/beneath.h). A file in a vault is untrusted: a FIFO
// planted there must not hang the reader and a device node must not be
// opened at all, so the entry is examined (without following a link) in the
// folder's handle before it is opened, and the opened descriptor is examined
// again, in case the name was swapped in between.
#include <expected>
#include <string>
#include <system_error>

#include "platform/beneath.h"

namespace fsutil {

// Opens `name` in an open folder for reading, never following a link (ELOOP)
// and never blocking on the open. A folder is EISDIR; anything else that is
// not a regular file is EINVAL.
std::expected<UniqueFd, Errno> open_regular_at(int folder_fd, const std::string& name);
// The same for a place beneath a root, resolved from the root's handle.
std::expected<UniqueFd, Errno> open_regular(const BeneathPath& file);

// The rest of an open descriptor's bytes.
std::expected<std::string, Errno> read_descriptor(int fd);

// A regular file's complete bytes, opened as above.
std::expected<std::string, std::error_code> read_regular_at(int folder_fd, const std::string& name);
std::expected<std::string, std::error_code> read_regular(const BeneathPath& file);

}  // namespace fsutil
