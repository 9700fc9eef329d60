#pragma once
// The application's user defaults: a small JSON object in the configuration
// folder ("defaults.json"), the stand-in for the system's per-application
// defaults store. Only keys of the application's own choosing live there.
#include <filesystem>
#include <ostream>
#include <string_view>

namespace shell {

inline constexpr std::string_view kUserDefaultsFile = "defaults.json";
inline constexpr std::string_view kSpellCheckingDefault = "WebContinuousSpellCheckingEnabled";

// Stores `value` under `key` unless the key already has a value (true or
// false alike). A file that is not a JSON object is left as it is and one
// "velkin: " line goes to `diagnostics`, as does a failed write: the default
// is a convenience and never stops start-up.
void ensure_bool_default(const std::filesystem::path& config_dir, std::string_view key, bool value,
                         std::ostream& diagnostics);

// Whether `key` holds true; false when the file, the key or a boolean is missing.
bool bool_default(const std::filesystem::path& config_dir, std::string_view key);

}  // namespace shell
