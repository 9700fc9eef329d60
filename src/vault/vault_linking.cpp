/*
 * Adds a root beside the active vault in one of two ways. A plain folder is appended to
 * corpus.json and opened by a relaunch, so the windows save first; a contract vault is opened and
 * walked here, recorded, then mounted into the running registry. Both paths hold the config lock
 * throughout and put the privileged-folder question before their first write. Connecting writes
 * corpus.json before mounting, so a failed mount still leaves the vault recorded.
 */
#include "vault/vault_linking.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/path_ops.h"
#include "vault/folder_detection.h"
#include "vault/open_store.h"
#include "vault/registry_edits.h"
#include "vault/vault_activation.h"
#include "vault/vault_locations.h"
#include "vault/vault_marker.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// A trailing slash leaves filename() empty, so "/a/notes/" falls back to its parent path and still
// gives "notes", while "/" gives none. Text that is not UTF-8 is refused because the result also
// becomes the label in corpus.json.
std::optional<std::string> last_component_text(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  if (name.empty() || name == "/" || !base::is_valid_utf8(name.native())) return std::nullopt;
  return name.native();
}

}  // namespace

// Maps the bytes, folds and trims the dashes, then numbers the result until it is free. "Été 2024"
// maps to "-t--2024", folds to "-t-2024" and trims to "t-2024".
std::string linked_folder_id(const std::optional<std::string>& name, const std::vector<std::string>& taken) {
  std::string mapped;
  for (char c : name.value_or("folder")) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') {
      mapped += static_cast<char>(byte - 'A' + 'a');
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      mapped += c;
    } else if (byte >= 0x80 && (byte & 0xC0) == 0x80) {
      // A continuation byte belongs to the character already mapped.
    } else {
      // The lead byte of a multi-byte character lands here and its continuation bytes are skipped
      // above, so the character counts as one dash however long its encoding is.
      mapped += '-';
    }
  }
  std::string folded;
  for (char c : mapped) {
    if (c == '-' && !folded.empty() && folded.back() == '-') continue;
    folded += c;
  }
  auto first = folded.find_first_not_of('-');
  auto last = folded.find_last_not_of('-');
  // npos means that nothing but dashes was left; a folder named "!!!" therefore ends up as
  // "folder".
  std::string id = first == std::string::npos ? std::string() : folded.substr(first, last - first + 1);
  if (id.empty()) id = "folder";
  auto free = [&](const std::string& candidate) {
    return candidate != store::kDefaultRootId && std::find(taken.begin(), taken.end(), candidate) == taken.end();
  };
  if (free(id)) return id;
  // With "notes" and "notes-2" taken, another "notes" becomes "notes-3".
  for (unsigned n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", id, n);
    if (free(candidate)) return candidate;
  }
}

base::Result<bool> corpus_add_folder_blocking(const VaultHost& host, const std::optional<fs::path>& path) {
  auto lock = take_vault_config_lock();
  auto chosen = granted_or_picked_folder(host, path, kAddFolderTitle);
  if (!chosen) return base::fail(std::move(chosen.error()));
  if (!*chosen) return false;
  const fs::path folder = std::move(**chosen);
  std::error_code ec;
  if (!platform::files::is_directory(folder, ec)) return base::fail(std::string(kNotAFolder));
  if (auto refused = reject_privileged_folder(host, folder); !refused) return base::fail(std::move(refused.error()));
  // The relaunch ends this process, so unsaved edits must reach the disk first; a failed save
  // stops here with the folder not recorded.
  if (host.save_windows) {
    if (auto saved = host.save_windows(); !saved) return base::fail(std::move(saved.error()));
  }

  CorpusConfig config = load_or_migrate_config(host.folders, host.log());
  bool known = same_folder(folder, config.corpus.abs_path);
  for (const auto& brain : config.brains) known = known || same_folder(folder, brain.abs_path);
  for (const auto& root : config.folders) known = known || same_folder(folder, root.abs_path);
  if (known) return true;

  std::vector<std::string> taken;
  for (const auto& brain : config.brains) taken.push_back(brain.id);
  for (const auto& root : config.folders) taken.push_back(root.id);
  std::optional<std::string> name = last_component_text(folder);
  config.folders.push_back(CorpusRoot{
      .id = linked_folder_id(name, taken),
      .label = name.value_or("folder"),
      .abs_path = folder.string(),
      .adopted = false,
  });
  // Must come before the relaunch, since the new process learns of the folder from corpus.json.
  // When the relaunch fails its error is returned, but the entry stays written.
  if (auto written = write_corpus_config(host.folders, config); !written) return base::fail(std::move(written.error()));
  if (host.relaunch) {
    if (auto relaunched = host.relaunch(); !relaunched) return base::fail(std::move(relaunched.error()));
  }
  return true;
}

base::Result<bool> corpus_connect_brain_blocking(const VaultHost& host, const std::optional<fs::path>& path) {
  auto lock = take_vault_config_lock();
  auto chosen = granted_or_picked_folder(host, path, kConnectVaultTitle);
  if (!chosen) return base::fail(std::move(chosen.error()));
  if (!*chosen) return false;
  const fs::path folder = std::move(**chosen);
  if (auto refused = reject_privileged_folder(host, folder); !refused) return base::fail(std::move(refused.error()));

  vault::inspect::heal_tavrin_marker(folder, host.log());
  auto described = vault::describe_vault(folder);
  if (!described) return base::fail(std::move(described.error()));
  const bool read_only = described->read_only;
  if (!read_only) {
    if (auto recorded = vault::inspect::record_app_in_marker(folder); !recorded)
      return base::fail(std::move(recorded.error()));
  }

  auto store = open_store(folder, false);
  if (!store) return base::fail(std::move(store.error()));
  // Set before the walk, so the store is already in its read-only state when ensure_walked runs.
  store->set_read_only(read_only);
  if (auto walked = store->ensure_walked(); !walked) return base::fail(std::move(walked.error()));

  // Loaded once the store has opened and walked, so a folder that fails at either step adds no
  // entry to corpus.json.
  CorpusConfig config = load_or_migrate_config(host.folders, host.log());
  vault::location::remember_vault_location(host.folders, folder, host.log());
  // The record goes in with an empty id; the id answered here is the one the store is mounted
  // under.
  auto id = check_linked_library(config,
                                 ConnectedBrain{
                                     .id = {},
                                     .label = described->label,
                                     .abs_path = folder.string(),
                                     .tavrin_id = described->tavrin_id,
                                     .mode = described->mode,
                                     .perms = read_only ? vault::TavrinPerms::ReadOnly : vault::TavrinPerms::ChatsInbox,
                                 },
                                 false);
  if (!id) return base::fail(std::move(id.error()));
  if (auto written = write_corpus_config(host.folders, config); !written) return base::fail(std::move(written.error()));
  if (auto mounted = mount_connected_brain(host, *id, folder, read_only, std::move(*store)); !mounted) {
    return base::fail(std::move(mounted.error()));
  }
  return true;
}

// Takes no config lock of its own: corpus_connect_brain_blocking calls it while holding that lock,
// and locking the same std::mutex again on this thread would not work.
base::Status mount_connected_brain(const VaultHost& host, const std::string& root_id, const fs::path& folder,
                                   bool read_only, store::CorpusStore store) {
  if (auto refused = reject_privileged_folder(host, folder); !refused) return refused;
  std::shared_ptr<store::CorpusState> registry = host.registry ? host.registry() : nullptr;
  if (!registry) return base::fail(fmt::format("corpus root unavailable: {}", root_id));
  auto open = registry->has_root(root_id);
  if (!open) return base::fail(std::move(open.error()));
  if (*open) {
    {
      // The inner scope releases the registry before the event goes out, so a listener that needs
      // the registry does not wait on this thread.
      auto guard = registry->lock();
      if (!guard) return base::fail(std::move(guard.error()));
      auto existing = (*guard)->root(root_id);
      if (!existing) return base::fail(std::move(existing.error()));
      (*existing)->set_read_only(read_only);
    }
    if (host.emit_corpus_changed) host.emit_corpus_changed();
    return {};
  }

  store.set_read_only(read_only);
  // Fetched before the store is moved away; the watcher must share the suppress set of the store
  // that ends up in the registry.
  std::shared_ptr<store::SuppressSet> suppress = store.suppress();
  if (auto inserted = registry->insert(root_id, std::move(store)); !inserted) return inserted;
  // Follows the insert, so a refused id does not leave the web view with access to the folder.
  if (host.allow_asset_root) host.allow_asset_root(canonical_or_normal(folder));
  if (host.start_watcher) {
    // A watcher that fails to start is logged, not returned: the root is already registered, and a
    // refresh can still pick up changes.
    if (auto watching = host.start_watcher(store::WatcherKind::Linked, folder, suppress); !watching) {
      host.log() << fmt::format("velkin: connected vault {} has no live watcher ({}) — refresh remains available\n",
                                root_id, watching.error());
    }
  }
  if (host.emit_corpus_changed) host.emit_corpus_changed();
  return {};
}

}  // namespace vault
