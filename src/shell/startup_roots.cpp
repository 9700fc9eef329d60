/*
 * Plans which vaults and folders to open at start-up, opens them one by one and then walks them on
 * a background thread. The plan is worked out first from the stored configuration and demo mode;
 * each root in it is then opened, watched and moved into the registry, and a root that fails only
 * writes a line and returns, so the next one still gets its turn. The warm-up must be constructed
 * after the roots are inserted, because it takes its list of ids from the registry at that moment.
 */
#include "shell/startup_roots.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "store/main_views.h"
#include "store/secret_fingerprints.h"
#include "vault/active_vault.h"
#include "vault/open_store.h"
#include "vault/vault_marker.h"

namespace shell {
namespace fs = std::filesystem;

StartupRoots startup_roots(const vault::AppFolders& folders, std::ostream& diagnostics) {
  StartupRoots out;
  std::optional<vault::CorpusConfig> config;
  if (vault::has_existing_setup(folders)) {
    config = vault::load_or_migrate_config(folders, diagnostics);
    // Filled before the demo check, so a demo plan carries these permissions as well.
    for (const vault::ConnectedBrain& brain : config->brains) out.perms.insert_or_assign(brain.id, brain.perms);
  }

  if (vault::demo_mode_enabled(folders)) {
    if (auto demo = vault::seed_demo_vault(folders)) {
      out.roots.push_back({std::string(store::kDefaultRootId), *demo, false});
      return out;
    }
  }
  // Without an earlier setup `config` is empty, and the lines below dereference it.
  if (!config) return out;

  out.roots.push_back(
      {std::string(store::kDefaultRootId), vault::configured_root_path(folders), config->corpus.adopted});
  for (const vault::ConnectedBrain& brain : config->brains) {
    // The false flag sends a connected vault through vault::open_store, whereas a linked folder
    // below takes the flag from its own record.
    if (vault::inspect::is_tavrin_vault(brain.abs_path)) out.roots.push_back({brain.id, brain.abs_path, false});
  }
  for (const vault::CorpusRoot& folder : config->folders) {
    out.roots.push_back({folder.id, folder.abs_path, folder.adopted});
  }
  return out;
}

namespace {

void open_root(Desktop& desktop, const StartupRoot& root, const StartupRoots& plan, store::CorpusState& registry,
               store::RootWatchers& watchers, std::ostream& diagnostics) {
  auto opened = root.adopted ? store::CorpusStore::open_adopted(root.path) : vault::open_store(root.path, false);
  if (!opened) {
    diagnostics << fmt::format("velkin: corpus root {} unavailable ({}) — its file commands disabled\n", root.id,
                               opened.error());
    return;
  }
  store::CorpusStore store = std::move(*opened);

  // The lookup goes by id alone, whichever list the root came from. A root without an entry is
  // left as it was opened.
  if (auto perms = plan.perms.find(root.id);
      perms != plan.perms.end() && perms->second == vault::TavrinPerms::ReadOnly) {
    store.set_read_only(true);
  }

  desktop.allow_asset_root(store.root());

  // The folder and the suppress set are taken now because the store is moved into the registry
  // below, while the watcher still needs both afterwards.
  const fs::path folder = store.root();
  const std::shared_ptr<store::SuppressSet> suppress = store.suppress();
  const store::WatcherKind kind =
      root.id == store::kDefaultRootId ? store::WatcherKind::Live : store::WatcherKind::Linked;
  std::unique_ptr<store::FileWatcher> watcher;
  // Watching starts before the tree is seeded and the store inserted, so edits made during those
  // steps fall within the watched period. A failure leaves `watcher` null and the root is still
  // inserted.
  if (auto started = watchers.start(kind, folder, suppress)) {
    watcher = std::move(*started);
  } else {
    diagnostics << fmt::format(
        "velkin: corpus watcher unavailable for root {} ({}) — external edits won't auto-refresh\n", root.id,
        started.error());
  }

  if (root.adopted) {
    if (auto seeded = store.main_views().seed_main_from_disk_if_missing(); !seeded) {
      diagnostics << fmt::format("velkin: could not mirror adopted vault {} into Main ({})\n", root.id, seeded.error());
    }
  }

  if (auto inserted = registry.insert(root.id, std::move(store)); !inserted) {
    diagnostics << fmt::format("velkin: corpus root {} disabled ({})\n", root.id, inserted.error());
    // The watcher is kept without an id here, since the refused id may already belong to another
    // store. With two roots named "notes", the second is refused and must not have its watcher
    // filed under the first one's name.
    if (watcher) watchers.keep(std::move(watcher));
    return;
  }
  if (watcher) watchers.adopt(root.id, folder, suppress, kind, std::move(watcher));
}

}  // namespace

void open_startup_roots(Desktop& desktop, const vault::AppFolders& folders, store::CorpusState& registry,
                        store::RootWatchers& watchers, std::ostream& diagnostics) {
  const StartupRoots plan = startup_roots(folders, diagnostics);
  for (const StartupRoot& root : plan.roots) open_root(desktop, root, plan, registry, watchers, diagnostics);
}

StartupWarmup::StartupWarmup(std::shared_ptr<store::CorpusState> registry, std::ostream& diagnostics) {
  std::vector<std::string> ids;
  // The guard lives only as long as this if statement, so the registry is unlocked before the
  // thread asks for it. The ids are copied for the same reason. If the lock cannot be had, the
  // list stays empty and nothing is walked.
  if (auto guard = registry->lock()) {
    for (const auto& [id, store] : (*guard)->roots) ids.push_back(id);
  }
  // Returning before begin_warming matters: no thread would be there to call end_warming.
  if (ids.empty()) return;
  // Begun here, before start-up goes on, so that nothing leaves the machine
  // in the moments before the thread has started.
  store::secret::SecureFingerprints::process().begin_warming();
  // The thread shares ownership of the registry, but holds `diagnostics` only by reference.
  thread_ = std::thread([registry = std::move(registry), ids = std::move(ids), &diagnostics] {
    for (const std::string& id : ids) {
      // A command may have walked the root first; the walk is then current.
      base::Status walked = registry->with_root(id, [](store::CorpusStore& store) { return store.ensure_walked(); });
      if (!walked) {
        diagnostics << fmt::format(
            "velkin: could not warm the secure-note ledger for root {} ({}) — egress backstop degraded to read_for_ai "
            "only\n",
            id, walked.error());
      }
    }
    // Reached after failed walks too, so that one unreadable root does not leave the waiting
    // callers blocked.
    store::secret::SecureFingerprints::process().end_warming();
  });
}

StartupWarmup::~StartupWarmup() {
  // The thread is not joinable when there were no roots. Destroying a std::thread that is still
  // joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
}

}  // namespace shell
