#include "shell/desktop_run.h"

#include <cstdio>

namespace shell {

int run(const std::vector<std::string>&) {
  // The windows, tray and web view are not part of this build yet.
  std::fputs("velkin: the desktop application is not available in this build; "
             "run `velkin help` for the headless commands\n",
             stderr);
  return kDesktopUnavailableStatus;
}

}  // namespace shell
