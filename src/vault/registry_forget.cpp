/*
 * Removes an entry from the registry in memory, writes the result, and only then trims the
 * remembered locations, so a failed registry write leaves those locations untouched.
 */
#include "vault/registry_forget.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include "store/wire_ids.h"
#include "vault/vault_locations.h"

namespace corpus {

base::Status forget_root(const AppFolders& folders, std::string_view root_id, std::ostream& diagnostics) {
  // Loading comes before the refusals, so even a refused call can migrate the older files and
  // write corpus.json.
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);
  if (root_id == kDefaultRootId) return base::fail(std::string(kForgetActiveVault));

  auto folder_has_id = [&](const CorpusRoot& folder) { return folder.id == root_id; };
  auto brain_has_id = [&](const ConnectedBrain& brain) { return brain.id == root_id; };
  if (std::none_of(config.folders.begin(), config.folders.end(), folder_has_id) &&
      std::none_of(config.brains.begin(), config.brains.end(), brain_has_id)) {
    return base::fail(std::string(kNoSuchConnectedVault));
  }

  // Taken before the erasure below, which destroys the entry that holds it.
  std::optional<std::string> contract_id;
  for (const ConnectedBrain& brain : config.brains) {
    if (brain.id == root_id && brain.tavrin_id) {
      contract_id = brain.tavrin_id;
      break;
    }
  }
  std::erase_if(config.folders, folder_has_id);
  std::erase_if(config.brains, brain_has_id);
  if (config.active_brain_id == root_id) {
    // The brains are already filtered, so front() is one that stays; the check for an empty list
    // must come first.
    config.active_brain_id = config.brains.empty() ? std::nullopt : std::optional(config.brains.front().id);
  }
  if (auto written = write_corpus_config(folders, config); !written) return written;

  if (contract_id) {
    vault_location::VaultLocationRegistry locations = vault_location::read_registry(folders);
    std::size_t removed = std::erase_if(locations.locations, [&](const vault_location::VaultLocationRef& location) {
      return location.tavrin_id == *contract_id;
    });
    // The locations file is rewritten only when an entry was actually dropped.
    if (removed > 0) {
      if (auto kept = vault_location::write_registry(folders, locations); !kept) {
        diagnostics << "velkin: could not forget the vault location (" << kept.error() << ")\n";
      }
    }
  }
  return {};
}

}  // namespace corpus
