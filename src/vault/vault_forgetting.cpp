#include "vault/vault_forgetting.h"

#include <filesystem>
#include <optional>
#include <string>

#include "store/wire_ids.h"
#include "vault/registry_edits.h"

namespace vault {
namespace {

namespace fs = std::filesystem;

// The scope keeps canonical roots; the folder is forbidden both as the store
// registered it and as it resolves now, so a root reached through a link
// stays closed whichever form was allowed.
void forbid_folder(VaultHost& host, const fs::path& folder) {
  if (!host.forbid_asset_root || folder.empty()) return;
  host.forbid_asset_root(folder);
  fs::path canonical = canonical_or_normal(folder);
  if (canonical != folder) host.forbid_asset_root(canonical);
}

}  // namespace

base::Status forget_brain(VaultHost& host, store::CorpusState& registry, std::string_view id) {
  auto config_lock = take_vault_config_lock();
  if (id == store::kDefaultRootId) return base::fail(std::string(kForgetActiveVault));

  fs::path folder;
  {
    auto guard = registry.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    auto found = (*guard)->roots.find(id);
    if (found == (*guard)->roots.end()) return base::fail(std::string(kNoSuchConnectedVault));
    folder = found->second.root();
    if (auto forgotten = forget_root(host.folders, id, host.log()); !forgotten) return forgotten;
    (*guard)->roots.erase(found);
  }

  forbid_folder(host, folder);
  if (host.emit_corpus_changed) host.emit_corpus_changed();
  return {};
}

base::Status forget_folder(VaultHost& host, store::CorpusState& registry, std::string_view id) {
  auto config_lock = take_vault_config_lock();
  if (id == store::kDefaultRootId) return base::fail(std::string(kNotesFolderCannotBeRemoved));
  if (host.save_windows) {
    if (auto saved = host.save_windows(); !saved) return saved;
  }

  // Looked up before the registry forgets it; a root that is not open has no
  // files the web view could load.
  std::optional<fs::path> folder;
  if (auto guard = registry.lock()) {
    if (auto found = (*guard)->roots.find(id); found != (*guard)->roots.end()) folder = found->second.root();
  }
  if (auto forgotten = forget_root(host.folders, id, host.log()); !forgotten) return forgotten;
  if (folder) forbid_folder(host, *folder);

  if (host.relaunch) return host.relaunch();
  return {};
}

}  // namespace vault
