#pragma once
// Edits of the vault registry (corpus.json) and of vault folders on behalf
// of the vault-changing operations, which hold VAULT_CONFIG_LOCK around
// them: recording a connected vault, making another folder the vault while
// the previous one stays connected, and carrying per-vault settings over.
//
// Two paths name the same folder when, both canonicalised (a path that
// cannot be is taken as written), they are equal component by component.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/result.h"
#include "vault/registry_file.h"

namespace corpus {

// Records `record` among the connected vaults of `config` (in memory) and
// answers the id it is kept under: the id of an entry for the same folder,
// else the record's id, else one derived from its label. Refuses the vault's
// own folder ("That folder is already your vault — it can't also be a linked
// library.") and a folder recorded with another contract id ("This folder is
// a different vault than the one velkin connected to — refusing."). With
// `make_active`, or no active connected vault yet, the entry becomes active.
base::Result<std::string> check_linked_library(CorpusConfig& config, ConnectedBrain record, bool make_active);

// Rewrites corpus.json for `folder` as the vault (adopted as given): entries
// for that folder leave the connected vaults and linked folders, and a
// previous vault that is a contract vault becomes a connected vault. Answers
// the id the previous vault is now kept under, if any. Remembers the
// locations of the new vault and of every connected vault (failures only on
// `diagnostics`). A refused record leaves corpus.json untouched.
base::Result<std::optional<std::string>> retarget_config_to_vault(const AppFolders& folders,
                                                                  const std::filesystem::path& folder, bool adopted,
                                                                  std::ostream& diagnostics);

// Copies .velkin/settings.json of the previous vault into the new vault
// unless it is missing there or the new vault has one. "create {}: {}",
// "carry settings: {}".
base::Status carry_vault_settings(const std::filesystem::path& previous, const std::filesystem::path& next);

}  // namespace corpus
