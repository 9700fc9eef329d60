#pragma once
// What the application knows of its own Antigravity runtime without running
// it: whether the pinned server build is installed in the data folder, which
// release is active, and whether the server holds a stored sign-in. The
// install, removal and sign-in that change these live beside it.
//
// Every path hangs off the application's data folder
// (platform::app_config_dir); when that cannot be known the runtime counts
// as not installed and not signed in.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json_fwd.h"
#include "base/result.h"

namespace agents::antigravity {

// The release this build installs.
inline constexpr const char* kPinnedVersion = "agy_acp_server_20260818_01_RC01";
inline constexpr const char* kNoHome = "HOME is not set";

struct RuntimeStatus {
  // Whether this build pins a release for its platform (antigravity_release.h).
  bool platform_supported = true;
  bool installed = false;
  std::optional<std::string> version;  // of the active release's release.json
  std::string latest_version = kPinnedVersion;
  bool update_available = false;  // installed and version is not the pinned one
  bool signed_in = false;
  std::optional<std::string> authorization_url;  // only after a sign-in that opened a page
};

// Keys "platformSupported", "installed", "version" (null when unknown),
// "latestVersion", "updateAvailable", "signedIn", then "authorizationUrl"
// only when set.
base::OrderedJson to_json(const RuntimeStatus& status);

// The data folder + "antigravity-acp", or "HOME is not set".
base::Result<std::filesystem::path> runtime_dir();
// The data folder + "antigravity-profile", or "HOME is not set".
base::Result<std::filesystem::path> profile_dir();

// The active release's server program and harness are both regular files.
bool runtime_installed();
// The server's stored credential (profile/antigravity-acp/acp_token.json) is
// a regular file.
bool signed_in();

// The status record; never fails.
RuntimeStatus status();

}  // namespace agents::antigravity
