#pragma once
// The whole of velkin's main: collect the arguments, try the headless switch,
// else start the desktop application.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace shell {

// The status for a fatal start-up fault (an argument that is not UTF-8).
inline constexpr int kFatalStartStatus = 101;

// The process arguments as UTF-8 strings, the program path first; the first
// one that is not valid UTF-8 is the error "argument {} is not valid UTF-8"
// (0 names the program path).
base::Result<std::vector<std::string>> collect_arguments(int argc, char** argv);

// Starts the desktop application with the collected arguments and answers
// the status to end the process with; it lives in a library above this one,
// so the headless command line never links a window system.
using DesktopEntry = std::function<int(const std::vector<std::string>&)>;

// Returns the status to end the process with.
int process_main(int argc, char** argv, const DesktopEntry& desktop);

}  // namespace shell
