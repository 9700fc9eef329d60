// The two registry edits answered inside the command dispatcher.
#include <algorithm>

#include "vault/registry_file.h"

namespace corpus {
namespace {

ConnectedBrain* find_brain(CorpusConfig& config, std::string_view id) {
  auto it = std::find_if(config.brains.begin(), config.brains.end(),
                         [&](const ConnectedBrain& brain) { return brain.id == id; });
  return it == config.brains.end() ? nullptr : &*it;
}

}  // namespace

base::Status set_active_brain(const AppFolders& folders, std::string_view id, std::ostream& diagnostics) {
  std::lock_guard lock(vault_config_lock());
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);
  if (find_brain(config, id) == nullptr) return base::fail("no such vault");
  config.active_brain_id = std::string(id);
  return write_corpus_config(folders, config);
}

base::Status set_brain_perms(const AppFolders& folders, std::string_view id, tavrin::TavrinPerms perms,
                             const ApplyOpenRootPerms& apply, std::ostream& diagnostics) {
  std::lock_guard lock(vault_config_lock());
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);
  ConnectedBrain* brain = find_brain(config, id);
  if (brain == nullptr) return base::fail("no such vault");
  brain->perms = perms;
  if (auto written = write_corpus_config(folders, config); !written) return written;
  if (apply) apply(brain->id, perms == tavrin::TavrinPerms::ReadOnly);
  return {};
}

}  // namespace corpus
