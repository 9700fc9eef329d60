#pragma once
// The desktop application: reached from velkin's entry when the arguments
// do not ask for the headless command line. Returns only when the
// application has quit; the status to end the process with:
//   0   a normal quit;
//   101 a fatal start failure (the generated configuration, no display, a
//       failed setup), after one line on standard error.
// A second launch while the application runs hands itself to the running
// instance and returns 0: with velkin:// links among its arguments it hands
// over those links (shell/deep_links.h), otherwise the running instance
// treats it as a reopen. Of the arguments only velkin:// links are read.
#include <string>
#include <vector>

namespace desktop {

int run(const std::vector<std::string>& args);

}  // namespace desktop
