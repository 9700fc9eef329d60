#pragma once
// Unpacking a zip archive (libarchive) into a folder, for program archives
// fetched from elsewhere: nothing it holds may land outside that folder or
// turn into a way out of it.
//
// Only plain files and folders are taken. An entry that is a symbolic or
// hard link, a device, a FIFO or a socket is refused, and so is a name that
// is empty, absolute or has a ".." component — before anything of that entry
// is written. libarchive's own guards stay on behind those checks (no
// extraction through a link, no ".."), ownership and set-id bits are never
// restored, and modes pass through the process's umask. Entries before a
// refused one may already be on disk: the caller removes the folder when the
// extraction fails.
#include <filesystem>

#include "base/result.h"

namespace platform {

// `destination` must be an existing folder. The failure is the bare cause
// ("the archive entry \"{}\" is a link", "the archive entry \"{}\" leaves the
// folder", or the library's text); callers put it in their own sentence.
base::Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace platform
