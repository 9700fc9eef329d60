#include "shell/update_settings.h"

namespace shell {

// The values come from this file's own compile definitions, so a build
// configured with another key recompiles this file alone.
UpdaterSettings build_updater_settings() { return {VELKIN_UPDATE_ENDPOINT, VELKIN_UPDATE_PUBKEY}; }

std::filesystem::path installed_bin_dir() { return VELKIN_INSTALL_BINDIR; }

}  // namespace shell
