/*
 * Moves the application onto another vault folder or reloads an open one. Each entry point takes
 * the config lock first and makes its refusals before asking the windows to save; stores and
 * settings are touched only after that. Choosing and switching end in activate_vault_path_live,
 * while a refresh builds a new store beside the running one and swaps it in. A failing step
 * returns its error at once, and steps already done stay done.
 */
#include "vault/vault_switching.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"
#include "store/main_views.h"
#include "vault/active_vault.h"
#include "vault/folder_detection.h"
#include "vault/open_store.h"
#include "vault/registry_edits.h"
#include "vault/vault_activation.h"
#include "vault/vault_locations.h"
#include "vault/vault_marker.h"
#include "vault/vault_recovery.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

bool switching_is_directory(const fs::path& folder) {
  std::error_code ec;
  return platform::files::is_directory(folder, ec);
}

// Returns a copy, so the result does not depend on config staying alive. If an id occurs twice,
// the first entry wins.
std::optional<ConnectedBrain> switching_find_brain(const CorpusConfig& config, std::string_view id) {
  for (const ConnectedBrain& brain : config.brains) {
    if (brain.id == id) return brain;
  }
  return std::nullopt;
}

// A host without a save hook counts as saved.
base::Status save_windows(const VaultHost& host) { return host.save_windows ? host.save_windows() : base::Status{}; }


}  // namespace

base::Result<bool> corpus_choose_folder_blocking(const VaultHost& host, const std::optional<fs::path>& path) {
  auto lock = take_vault_config_lock();
  auto chosen = granted_or_picked_folder(host, path, kChooseNotesFolderTitle);
  if (!chosen) return base::fail(std::move(chosen.error()));
  // An empty optional inside a successful result is a cancelled picker, so it is answered as false
  // and not as an error.
  if (!*chosen) return false;
  const fs::path folder = std::move(**chosen);

  // Stays empty when nothing was set up before, which skips the same-folder test, the move and the
  // settings copy below.
  std::optional<fs::path> current;
  if (has_existing_setup(host.folders)) current = configured_root_path(host.folders);
  if (auto refused = reject_privileged_folder(host, folder); !refused) return base::fail(std::move(refused.error()));
  if (current && same_folder(*current, folder)) return false;
  if (auto saved = save_windows(host); !saved) return base::fail(std::move(saved.error()));

  // Mending comes before detection so that detect_folder sees a marker restored from a misplaced
  // copy or from the backup.
  vault::inspect::heal_tavrin_marker(folder, host.log());
  std::string kind = vault::detect_folder(folder).kind;
  bool adopted = kind == "plain";
  // When the current vault is itself a contract vault its contents stay where they are, and the
  // fresh folder receives only the settings.
  if (kind == "fresh" && current && !vault::inspect::is_tavrin_vault(*current)) {
    if (auto moved = move_vault_contents(*current, folder); !moved) return base::fail(std::move(moved.error()));
  }
  if (current) {
    if (auto carried = store::carry_vault_settings(*current, folder); !carried)
      return base::fail(std::move(carried.error()));
  }
  return activate_vault_path_live(host, folder, adopted);
}

base::Result<bool> corpus_switch_vault_blocking(const VaultHost& host, std::string_view id) {
  auto lock = take_vault_config_lock();
  CorpusConfig config = load_or_migrate_config(host.folders, host.log());
  auto brain = switching_find_brain(config, id);
  if (!brain) return base::fail(std::string(kNoSuchConnectedVault));
  const fs::path folder = brain->abs_path;
  if (auto refused = reject_privileged_folder(host, folder); !refused) return base::fail(std::move(refused.error()));
  auto described = vault::describe_vault(folder);
  if (!described) return base::fail(std::move(described.error()));
  // An entry with no recorded contract id accepts whatever id the folder has. With "qv_a" recorded
  // and "qv_b" found, the switch is refused before anything is saved or carried over.
  if (brain->tavrin_id && *brain->tavrin_id != described->tavrin_id) {
    return base::fail(std::string(kDifferentVaultRefusal));
  }
  if (auto saved = save_windows(host); !saved) return base::fail(std::move(saved.error()));
  if (auto carried = store::carry_vault_settings(configured_root_path(host.folders), folder); !carried) {
    return base::fail(std::move(carried.error()));
  }
  return activate_vault_path_live(host, folder, false);
}

base::Status refresh_vault_blocking(const VaultHost& host, std::string_view id) {
  auto lock = take_vault_config_lock();
  CorpusConfig config = load_or_migrate_config(host.folders, host.log());
  std::shared_ptr<store::CorpusState> registry = host.registry ? host.registry() : nullptr;
  if (!registry) return base::fail(fmt::format("corpus root unavailable: {}", id));

  const bool active = id == store::kDefaultRootId;
  fs::path folder;
  bool adopted = false;
  if (active) {
    auto root = registry->default_root_path();
    if (!root) return base::fail(std::move(root.error()));
    folder = std::move(*root);
    // The flag comes from the config so that the reload opens the folder in the mode it was set up
    // with.
    adopted = config.corpus.adopted;
  } else {
    auto brain = switching_find_brain(config, id);
    if (!brain) return base::fail(std::string(kNoSuchConnectedVault));
    // A vault can be listed in the config without being open, and a refresh only replaces a root
    // that is already open.
    auto open = registry->has_root(id);
    if (!open) return base::fail(std::move(open.error()));
    if (!*open) return base::fail(std::string(kConnectedVaultNotOpen));
    folder = brain->abs_path;
  }

  if (!switching_is_directory(folder)) {
    if (!active) return base::fail(std::string(kConnectedFolderUnavailable));
    // Recovery takes the lock itself.
    lock.unlock();
    (void)recover_removed_active_vault(host, folder);
    return {};
  }
  // Saving comes before the store is reopened, so the fresh read from disk includes what the
  // windows had not yet written.
  if (auto saved = save_windows(host); !saved) return saved;

  // The fresh store is opened, walked and, if adopted, seeded before the swap, so a failure in any
  // of these steps leaves the running store in place.
  auto fresh = adopted ? store::CorpusStore::open_adopted(folder) : open_store(folder, false);
  if (!fresh) return base::fail(std::move(fresh.error()));
  if (auto walked = fresh->ensure_walked(); !walked) return walked;
  if (adopted) {
    if (auto seeded = fresh->main_views().seed_main_from_disk_if_missing(); !seeded) return seeded;
  }

  if (active) {
    // Installed before the event goes out, so a window that reloads on hearing it finds the new
    // store.
    if (auto installed = install_refreshed_vault_locked(host, *registry, id, std::move(*fresh)); !installed) {
      return installed;
    }
    emit_vault_changed(host);
    return {};
  }
  return registry->replace_root(id, std::move(*fresh));
}

}  // namespace vault
