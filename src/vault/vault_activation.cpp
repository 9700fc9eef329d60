#include "vault/vault_activation.h"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "store/main_views.h"
#include "store/wire_ids.h"
#include "vault/open_store.h"
#include "vault/registry_edits.h"
#include "vault/vault_locations.h"

namespace vault {
namespace fs = std::filesystem;

fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = platform::files::canonical(path, ec);
  if (!ec) return canonical;
  fs::path normal = path.lexically_normal();
  // "/a/b/" and "/a/b" name one folder.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

base::Status reject_privileged_folder(const VaultHost& host, const fs::path& folder) {
  return reject_privileged_folder(host.folders, folder);
}

base::Status reject_privileged_folder(const AppFolders& folders, const fs::path& folder) {
  return reject_privileged_root(folder, PrivilegedPlaces{folders.home, folders.config});
}

base::Result<fs::path> require_granted_folder(const VaultHost& host, const fs::path& path) {
  auto grants = host.grants ? host.grants() : nullptr;
  if (!grants) return base::fail("this operation requires a folder selected in Velkin's native picker");
  return grants->require(path);
}

base::Result<std::optional<fs::path>> granted_or_picked_folder(const VaultHost& host,
                                                               const std::optional<fs::path>& path,
                                                               std::string_view title) {
  if (path) {
    auto granted = require_granted_folder(host, *path);
    if (!granted) return base::fail(std::move(granted.error()));
    return std::optional<fs::path>(std::move(*granted));
  }
  if (!host.pick_folder) return std::optional<fs::path>();
  return host.pick_folder(title, vault::location::picker_start(host.folders));
}

// same_folder is the registry's (registry_file_paths.h): one definition for the program.

namespace {

// corpus.json as it was before an activation rewrote it, so that a refusal
// can put it back: the next start must open the vault that is in use.
struct RegistrySnapshot {
  std::optional<fs::path> path;
  std::optional<std::string> bytes;  // none: there was no file

  static RegistrySnapshot take(const AppFolders& folders) {
    RegistrySnapshot snapshot;
    snapshot.path = config_path(folders);
    if (snapshot.path) {
      auto read = platform::files::read_file_bytes(*snapshot.path);
      if (read) snapshot.bytes = std::move(*read);
    }
    return snapshot;
  }

  void restore(std::ostream& log) const {
    if (!path) return;
    if (bytes) {
      if (auto written = platform::files::write_atomic(*path, *bytes, platform::files::kWritePrefix); !written) {
        log << fmt::format("velkin: could not restore {} after a refused vault change ({})\n", path->string(),
                           written.error());
      }
      return;
    }
    std::error_code ec;
    platform::files::remove(*path, ec);
  }
};

// An id the outgoing vault may be kept under.
bool safe_outgoing_id(const store::CorpusRegistry& registry, const std::string& id, std::string_view promoted) {
  return !id.empty() && id != store::kDefaultRootId && id != promoted && id.find(':') == std::string::npos &&
         !registry.roots.contains(id);
}

base::Result<store::CorpusStore> open_for_activation(const fs::path& folder, bool adopted) {
  auto opened = adopted ? store::CorpusStore::open_adopted(folder) : open_store(folder, false);
  if (!opened) return opened;
  if (auto walked = opened->ensure_walked(); !walked) return base::fail(std::move(walked.error()));
  if (adopted) {
    if (auto seeded = opened->main_views().seed_main_from_disk_if_missing(); !seeded) {
      return base::fail(std::move(seeded.error()));
    }
  }
  return opened;
}

}  // namespace

base::Result<bool> activate_vault_path_live(const VaultHost& host, const fs::path& folder, bool adopted) {
  // Every caller asked before its own writes; asked again here, so that no
  // way into the active vault (recovery's included) can skip it.
  if (auto refused = reject_privileged_folder(host, folder); !refused) return base::fail(std::move(refused.error()));
  std::shared_ptr<store::CorpusState> registry = host.registry ? host.registry() : nullptr;
  if (!registry) return base::fail(std::string(kActiveVaultUnavailable));

  // 1-3. Which root has the folder; open it when none has.
  auto existing = registry->root_id_for_path(folder);
  if (!existing) return base::fail(std::move(existing.error()));
  if (*existing && **existing == store::kDefaultRootId) return false;
  std::optional<std::string> promoted = *existing;
  std::optional<store::CorpusStore> opened;
  if (!promoted) {
    auto store = open_for_activation(folder, adopted);
    if (!store) return base::fail(std::move(store.error()));
    opened.emplace(std::move(*store));
  }

  // 4. The relay works on the vault that is going away.
  if (host.stop_remote_agent) {
    if (auto stopped = host.stop_remote_agent(); !stopped) return base::fail(std::move(stopped.error()));
  }

  // 5. The organizer stays still until the registry and it agree again.
  std::unique_lock<std::mutex> transition;
  if (host.hold_organizer_transition) {
    auto held = host.hold_organizer_transition();
    if (!held) return base::fail(std::move(held.error()));
    transition = std::move(*held);
  }

  // 6. The swap.
  std::optional<store::CorpusStore> closed;  // destroyed after the registry's lock is let go
  std::shared_ptr<store::SuppressSet> new_suppress;
  fs::path new_root;
  {
    auto guard = registry->lock();
    if (!guard) return base::fail(std::move(guard.error()));
    store::CorpusRegistry& roots = **guard;
    if (promoted) {
      if (!roots.roots.contains(*promoted)) return base::fail(fmt::format("corpus root unavailable: {}", *promoted));
      if (!roots.roots.contains(store::kDefaultRootId)) return base::fail(std::string(kActiveVaultUnavailable));
    } else {
      fs::path incoming = canonical_or_normal(opened->root());
      for (const auto& [id, store] : roots.roots) {
        if (canonical_or_normal(store.root()) == incoming) return base::fail(std::string(kAlreadyOpenRefusal));
      }
    }

    RegistrySnapshot before = RegistrySnapshot::take(host.folders);
    auto outgoing = retarget_config_to_vault(host.folders, folder, adopted, host.log());
    if (!outgoing) return base::fail(std::move(outgoing.error()));
    if (*outgoing && !safe_outgoing_id(roots, **outgoing, promoted.value_or(std::string()))) {
      // Nothing has moved yet: the file must keep naming the vault in use.
      before.restore(host.log());
      return base::fail(std::string(kUnsafeOutgoingRoute));
    }

    std::optional<store::CorpusStore> leaving;
    if (auto it = roots.roots.find(store::kDefaultRootId); it != roots.roots.end()) {
      leaving.emplace(std::move(it->second));
      roots.roots.erase(it);
    }
    store::CorpusStore incoming = [&] {
      if (!promoted) return std::move(*opened);
      auto it = roots.roots.find(*promoted);
      store::CorpusStore store = std::move(it->second);
      roots.roots.erase(it);
      return store;
    }();
    if (leaving) {
      if (*outgoing) {
        roots.roots.emplace(**outgoing, std::move(*leaving));
      } else {
        closed.emplace(std::move(*leaving));
      }
    }
    incoming.set_read_only(false);
    new_suppress = incoming.suppress();
    new_root = incoming.root();
    roots.roots.emplace(std::string(store::kDefaultRootId), std::move(incoming));
    roots.default_root_id = std::string(store::kDefaultRootId);
  }
  closed.reset();

  // 7, 8. The background work follows the new vault.
  if (host.reset_organizer) host.reset_organizer();
  if (host.stop_brief_child) host.stop_brief_child();

  // 9. The active root must read back.
  auto active = registry->default_root_path();
  transition = {};
  if (!active) return base::fail(std::move(active.error()));

  // 10. A folder opened here gets its scope entry and its live watcher; a
  // promoted root keeps the watcher it was opened with.
  if (!promoted) {
    if (host.allow_asset_root) host.allow_asset_root(canonical_or_normal(new_root));
    if (host.start_watcher) {
      if (auto watching = host.start_watcher(store::WatcherKind::Live, folder, new_suppress); !watching) {
        host.log() << fmt::format("velkin: new active vault has no live watcher ({}) — refresh remains available\n",
                                  watching.error());
      }
    }
  }

  // 11, 12.
  emit_vault_changed(host);
  return true;
}

base::Status install_refreshed_vault_locked(const VaultHost& host, store::CorpusState& registry,
                                            std::string_view root_id, store::CorpusStore store) {
  std::unique_lock<std::mutex> transition;
  if (host.hold_organizer_transition) {
    auto held = host.hold_organizer_transition();
    if (!held) return base::fail(std::move(held.error()));
    transition = std::move(*held);
  }
  if (auto replaced = registry.replace_root(root_id, std::move(store)); !replaced) return replaced;
  if (host.reset_organizer) host.reset_organizer();
  return {};
}

void emit_vault_changed(const VaultHost& host) {
  if (host.emit_vault_changed) host.emit_vault_changed();
}

base::Result<std::string> welcome_note_wire_id(store::CorpusState& registry) {
  return registry.with_root(store::kDefaultRootId,
                            [](store::CorpusStore& store) { return store.wire_id_of(kWelcomeNoteRel); });
}

}  // namespace vault
