#pragma once
// Where the application keeps its configuration and data: one folder,
// $XDG_CONFIG_HOME/com.velkin.app (default ~/.config/com.velkin.app).
#include <filesystem>

#include "base/result.h"

namespace platform {

inline constexpr const char* kAppIdentifier = "com.velkin.app";

// Fails when neither XDG_CONFIG_HOME (absolute) nor HOME is usable.
base::Result<std::filesystem::path> app_config_dir();

// The user's home folder from HOME; fails when HOME is unset, empty or relative.
base::Result<std::filesystem::path> home_dir();

}  // namespace platform
