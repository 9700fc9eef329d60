#pragma once
// The self-updater's build settings: where the update manifest is fetched
// from and the public key every update must be signed with. Both are fixed
// when the application is built (the CMake cache variables
// VELKIN_UPDATE_ENDPOINT and VELKIN_UPDATE_PUBKEY); nothing is read at run
// time. The same values are the updater's entry of the plugin settings.
#include <filesystem>
#include <string>

namespace shell {

struct UpdaterSettings {
  // The address of the update manifest, "latest.json" in the download
  // location of the newest release.
  std::string endpoint;
  // The Base64 of the minisign public key file's text (platform/minisign.h).
  std::string public_key;
};

// The values this build was configured with.
UpdaterSettings build_updater_settings();

// The folder an installed velkin runs from (the install prefix's bin
// folder, CMAKE_INSTALL_FULL_BINDIR): only a program there is updated in
// place.
std::filesystem::path installed_bin_dir();

}  // namespace shell
