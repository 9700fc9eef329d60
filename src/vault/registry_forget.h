#pragma once
// Forgetting a linked folder or a connected vault in the vault registry
// (corpus.json). The caller holds VAULT_CONFIG_LOCK (vault_config_lock())
// and changes the running application's open roots itself.
#include <iosfwd>
#include <string_view>

#include "base/result.h"
#include "vault/registry_file.h"

namespace corpus {

inline constexpr std::string_view kForgetActiveVault = "Switch to another vault before removing the current vault.";
inline constexpr std::string_view kNoSuchConnectedVault = "no such connected vault";

// Loads the registry (load_or_migrate_config), refuses "default"
// (kForgetActiveVault) and an id that no linked folder and no connected
// vault has (kNoSuchConnectedVault), removes every linked folder and
// connected vault with the id, moves activeBrainId to the first remaining
// connected vault (or none) when it was the id, and writes the registry (its
// sentence returned, nothing else done). When a removed connected vault had a
// contract id, its remembered locations (vault-locations.json) are dropped
// too; a failure there is only the line "velkin: could not forget the vault
// location ({})" on `diagnostics`.
base::Status forget_root(const AppFolders& folders, std::string_view root_id, std::ostream& diagnostics);

}  // namespace corpus
