#pragma once
// What the running process knows of itself: its executable and its
// command-line arguments, read from /proc/self.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// The path of the running executable. When the file was replaced or removed
// since the process started (an update installed over it), the kernel names
// it "<path> (deleted)": the path itself is answered when something is there
// again. Errors: the system's text.
base::Result<std::filesystem::path> current_executable();

// The running process's id (getpid(2)).
int current_pid();

// The process's arguments as it was started, program path first; empty when
// they cannot be read.
std::vector<std::string> current_arguments();

}  // namespace platform
