#pragma once
// Where the user's folders are: the home folder and the XDG base folders
// (configuration, data, cache, state, runtime). This is the one place that
// finds them in the environment; every other folder asks here.
//
// The application keeps its configuration and data in one folder,
// $XDG_CONFIG_HOME/com.velkin.app (default ~/.config/com.velkin.app).
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/environment.h"

namespace platform {

inline constexpr const char* kAppIdentifier = "com.velkin.app";

// Each reads the environment through `getenv` (empty: the process's).

// The user's home folder from HOME; fails when HOME is unset or empty ("HOME
// is not set") or relative ("HOME is not an absolute path").
base::Result<std::filesystem::path> home_dir(const Getenv& getenv = {});

// HOME exactly as the environment holds it, also when empty or relative;
// none when unset. For the searches that have always taken it as it is.
std::optional<std::string> home_as_set(const Getenv& getenv = {});

enum class UserFolder { config, data, cache, state, runtime };

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME or $XDG_STATE_HOME when
// it is absolute (the XDG rules say a relative or empty one is ignored),
// else ~/.config, ~/.local/share, ~/.cache or ~/.local/state, failing as
// home_dir does. The runtime folder has no default: $XDG_RUNTIME_DIR when
// absolute, else "XDG_RUNTIME_DIR is not set" or "XDG_RUNTIME_DIR is not an
// absolute path". Nothing is made or looked at on the disk.
base::Result<std::filesystem::path> user_folder(UserFolder which, const Getenv& getenv = {});

// The runtime folder by GLib's rule, which the desktop's libraries share:
// $XDG_RUNTIME_DIR when set and not empty, else GLib's cache folder (made
// when missing). For files handed to those libraries, such as the tray
// icon's image. Read once per process, as GLib does.
std::filesystem::path desktop_runtime_dir();

// The application's folder in the configuration folder. Errors: "could not
// resolve the configuration folder: " and home_dir's sentence.
base::Result<std::filesystem::path> app_config_dir(const Getenv& getenv = {});

}  // namespace platform
