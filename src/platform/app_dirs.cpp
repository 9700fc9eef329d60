#include "platform/app_dirs.h"

#include <cstdlib>

namespace platform {

base::Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return base::fail("HOME is not set");
  std::filesystem::path path(home);
  if (!path.is_absolute()) return base::fail("HOME is not an absolute path");
  return path;
}

base::Result<std::filesystem::path> app_config_dir() {
  // XDG says a relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / kAppIdentifier;
  }
  auto home = home_dir();
  if (!home) return base::fail("could not resolve the configuration folder: " + home.error());
  return *home / ".config" / kAppIdentifier;
}

}  // namespace platform
