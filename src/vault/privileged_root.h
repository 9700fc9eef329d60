#pragma once
// Refusal of folders that must never become a vault, a linked folder or a
// connected vault: the home folder and everything above it, and any folder
// that overlaps the private state of this application, the on-device model
// store, the agent programs or the user's credentials.
#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"

namespace vault {

inline constexpr const char* kPrivilegedRootRefusal =
    "That folder overlaps private application, credential, or agent-runtime state and cannot be used as a "
    "notes root.";

// Where the protected folders are. `home` is HOME as the process sees it
// (absent when unset or unusable); `config_dir` is the application's
// configuration and data folder (absent when it cannot be determined).
struct PrivilegedPlaces {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config_dir;
};

// The places of this process: platform::home_dir() and platform::app_config_dir().
PrivilegedPlaces current_privileged_places();

// The protected folders in checking order, home entries first (none when
// `home` is absent). The home folder itself is not in the list: it and its
// ancestors are refused by their own rule.
std::vector<std::filesystem::path> protected_folders(const std::optional<std::filesystem::path>& canonical_home,
                                                     const std::optional<std::filesystem::path>& config_dir);

// Nothing when the folder may be used; otherwise the refusal sentence, or
// "canonicalize selected folder: {}" / "canonicalize home: {}".
base::Status reject_privileged_root(const std::filesystem::path& folder, const PrivilegedPlaces& places);
base::Status reject_privileged_root(const std::filesystem::path& folder);

inline constexpr const char* kPrivilegedDestinationRefusal =
    "That place is inside private application, credential, or agent-runtime state; nothing was written there.";

// Nothing when a file may be written at `file` (a place outside any vault
// the user chose, such as an exported copy); kPrivilegedDestinationRefusal
// when its folder lies in a protected folder (the home folder itself is
// fine), or "canonicalize chosen folder: {}" / "canonicalize home: {}".
base::Status reject_privileged_destination(const std::filesystem::path& file, const PrivilegedPlaces& places);

// Whether `inner` equals `outer` or lies below it, comparing whole path
// components (/home/me/.sshkeys is not inside /home/me/.ssh).
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace vault
