#pragma once
// The desktop application's entry: builds the application and runs its event
// loop until quit. Only reached when the arguments do not ask for the headless
// command line; the GUI is initialised here and nowhere earlier.
#include <string>
#include <vector>

namespace shell {

// The status the process ends with when the application cannot start.
inline constexpr int kDesktopUnavailableStatus = 2;

int run(const std::vector<std::string>& args);

}  // namespace shell
