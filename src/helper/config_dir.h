#pragma once
// The helper's private configuration folder ".velkin-helper" in the home
// folder, and the owner-only writes of the files it holds (the pairing token
// and vault.json).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace helper {

inline constexpr std::string_view kConfigDirName = ".velkin-helper";

// Reads one environment variable; absent when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// HOME, else USERPROFILE. A variable that is set but empty counts as not set:
// an empty home would put the pairing token in the working folder.
base::Result<std::filesystem::path> home_folder(const EnvLookup& env);

// Creates the folder with its parents and sets its mode to 0700 (every time).
base::Status create_config_dir(const std::filesystem::path& path);

// Replaces the file with the bytes, owner-only (0600). The bytes go to a
// temporary sibling created 0600, flushed to disk and renamed over the target,
// so a crash never leaves a half-written token or vault.json behind.
base::Status write_owner_only(const std::filesystem::path& path, std::string_view bytes);

}  // namespace helper
