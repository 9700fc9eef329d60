#pragma once
// The vault's side of an older stand-alone brief installation (`orlet` in
// the home folder). That folder is only ever read.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "brief/brief_snapshot.h"

namespace brief {

inline constexpr std::string_view kNoLegacyInstall = "There is no older Orlet installation to import.";

// Imports what the vault does not have yet: the configuration the older
// installation stands for (validated), its watchlist, creators and watched
// pages; records `import-report.json`. Answers a fresh snapshot.
base::Result<OrletSnapshot> import_legacy_at(const std::filesystem::path& root,
                                             const std::optional<std::filesystem::path>& legacy);

// Marks the vault's scheduler as the application's
// (`.velkin/routines/velkin-managed.json`). Answers a fresh snapshot.
base::Result<OrletSnapshot> takeover_at(const std::filesystem::path& root);

}  // namespace brief
