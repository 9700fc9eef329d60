#pragma once
// The running program's own file, and replacing it with a new build in
// place: the self-updater's install step.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace platform {

// The file this process runs from (/proc/self/exe); the system's error text
// when it cannot be read.
base::Result<std::filesystem::path> running_program();

// Replaces the program file at `path` by `bytes` so that nothing ever sees a
// partial program: the bytes go into a temporary sibling (".velkin-update-"
// and six letters or digits), which takes the old file's permission bits
// (0755 when it has none), is flushed to the disk and renamed over the
// program; the folder is then flushed. A running process keeps the old
// program it started from. On failure the program is untouched and the
// sibling removed. Errors: "replace {}: {}" with the path and the system's
// error text.
base::Status replace_program_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
