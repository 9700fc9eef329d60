#pragma once
// The Antigravity server build that this application installs: where its
// archive is fetched from and what the archive and the two files it unpacks
// must measure. These are build settings (the CMake cache variables
// VELKIN_ANTIGRAVITY_ARCHIVE_URL, _ARCHIVE_SIZE, _ARCHIVE_SHA256,
// _SERVER_SIZE and _HARNESS_SIZE), given together with the release they
// describe. The vendor publishes the server for darwin-arm64 only, so a
// build for another platform leaves them empty and pins nothing: the
// runtime then cannot be installed and the status says the platform is not
// supported.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace agents::antigravity {

inline constexpr const char* kNoRuntimeForPlatform = "No Antigravity runtime is published for this platform.";

struct ReleasePin {
  std::string version;          // the pinned version, kPinnedVersion
  std::string archive_url;      // https, or http to 127.0.0.1 (nothing leaves the machine)
  std::uint64_t archive_size = 0;
  std::string archive_sha256;   // 64 lower-case hexadecimal digits
  std::uint64_t server_size = 0;   // agy_acp_server.par after extraction
  std::uint64_t harness_size = 0;  // localharness_external after extraction
};

// The settings as texts, as the build was configured.
struct ReleaseSettings {
  std::string archive_url;
  std::string archive_size;
  std::string archive_sha256;
  std::string server_size;
  std::string harness_size;
};

// None when every setting is empty (nothing pinned for this platform). A
// digest in upper case is taken in lower case. Errors: "the build's
// Antigravity release settings are incomplete", "the build's Antigravity
// release setting VELKIN_ANTIGRAVITY_{} is not valid" (ARCHIVE_URL, …).
base::Result<std::optional<ReleasePin>> pin_from_settings(const ReleaseSettings& settings);

// The values this build was configured with.
ReleaseSettings build_release_settings();

// The build's pin (pin_from_settings of build_release_settings).
base::Result<std::optional<ReleasePin>> build_release_pin();

// Whether this build pins a release it can install.
bool platform_has_runtime();

}  // namespace agents::antigravity
