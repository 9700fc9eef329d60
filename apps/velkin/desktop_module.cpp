// The desktop module's only entry (desktop_module.h).
#include "desktop_module.h"

#include <string>
#include <vector>

#include "desktop/desktop_run.h"

extern "C" __attribute__((visibility("default"))) int velkin_desktop_main(int argc, const char* const* argv) {
  // Copies exactly argc strings, so the null pointer the caller puts after them is never read.
  std::vector<std::string> args(argv, argv + argc);
  return desktop::run(args);
}
