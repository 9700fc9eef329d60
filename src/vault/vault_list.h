#pragma once
// The vault list of the Settings screen: the configured vault, the
// connected vaults and the linked folders as the registry (corpus.json)
// records them, with what each folder says of itself (its contract marker,
// whether the Librarian is on).
#include <filesystem>
#include <iosfwd>

#include "base/json_fwd.h"
#include "vault/registry_file.h"

namespace vault {

// The Librarian switch of the vault in `folder`: the boolean "brainEnabled"
// of its .velkin/settings.json. True for a missing file, text that is not a
// JSON object, and a missing or non-boolean member; false for a file that
// exists but cannot be read (it may hold false).
bool read_vault_brain_enabled(const std::filesystem::path& folder);

// The record, members in this order:
//   "corpus": {"absPath", "isTavrin", "tavrinId" (null without a contract
//     marker), "perms" ("read-only" for a contract version outside the
//     supported range, "chats+inbox" inside it, null without a marker),
//     "brainEnabled"};
//   "brains": per connected vault, in registry order: "id", "label",
//     "absPath", "tavrinId", "mode", "perms", "brainEnabled";
//   "folders": per linked folder: "id", "label", "absPath", "adopted";
//   "activeBrainId" (null when none); "developmentReadOnly": false.
// The registry is loaded with load_or_migrate_config, which writes it when
// it derives it from older files; nothing else is written.
base::OrderedJson vault_list_record(const AppFolders& folders, std::ostream& diagnostics);

}  // namespace vault
