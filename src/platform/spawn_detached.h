#pragma once
// Starting a program that outlives the application: it is not waited for,
// shares neither the terminal's process group nor any open file, and starts
// with the default signal handling.
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// Starts the program at `argv[0]` (a path; PATH is not searched) with the
// arguments `argv`, its standard input, output and error on /dev/null, in a
// new process group of its own (its group id is its process id), with every
// other file descriptor closed, an empty signal mask and default signal
// dispositions. Answers its process id; the caller does not wait for it
// (it becomes a child of init once the application has exited). Errors:
// the system's text, also when the program cannot be executed.
base::Result<int> spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform
