#pragma once
// An X server (Xvfb) of the test process's own, so a test that moves the
// pointer, owns the clipboard or opens windows never disturbs tests running
// beside it nor the user's display. It starts on the first call, DISPLAY is
// pointed at it, and it ends with the process. Toolkits are left to the
// caller, which initialises its own on the display.
#include <string>

namespace testing_support {

// The display's name (":N"); "" when Xvfb is not installed or did not come
// up, DISPLAY then left as it was. Later calls give the first call's answer.
std::string private_xvfb_display();

}  // namespace testing_support
