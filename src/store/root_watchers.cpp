/*
 * Keeps file watchers for the open roots and turns their batches of events into calls on the
 * services. watch_open_roots takes a snapshot of the registry, retires the watchers that no longer
 * match it and starts those that are lacking. spawn_watcher sets up the hooks so that each batch
 * ends in report_batch. mutex_ guards both the table of watchers by root id and the list of kept
 * ones, and watchers taken out of either are destroyed after it is released.
 */
#include "store/root_watchers.h"

#include <fmt/format.h>

#include <ostream>

#include "store/corpus_state.h"

namespace store {
namespace fs = std::filesystem;

void report_batch(WatcherKind kind, const fs::path& root, const WatcherServices& services, const WatchBatch& batch) {
  if (kind == WatcherKind::Live) {
    // A true answer ends the batch here: nothing is queued and no change is announced.
    if (services.recover_removed_active_vault && services.recover_removed_active_vault(root)) return;
    if (services.active_root_path && services.enqueue_changes) {
      // A live watcher whose vault was switched away keeps refreshing its
      // windows but no longer feeds the organizer.
      auto active = services.active_root_path();
      // Only the spelling is compared, without touching the disk: /v/a/../b equals /v/b, but a
      // link leading to the same folder counts as another vault.
      if (active && active->lexically_normal() == root.lexically_normal()) {
        services.enqueue_changes(root, batch.paths);
      }
    }
  }
  // For a linked root this is the whole report.
  if (services.emit_corpus_changed) services.emit_corpus_changed();
}

base::Result<std::unique_ptr<FileWatcher>> spawn_watcher(std::unique_ptr<platform::FileEventSource> source,
                                                         WatcherKind kind, fs::path root,
                                                         std::shared_ptr<SuppressSet> suppress,
                                                         WatcherServices services, WatcherOptions options) {
  WatcherHooks hooks;
  if (suppress) {
    // The hooks hold their own shared_ptr copies, so the suppress set outlives its store if the
    // watcher does. Without a set both hooks stay unset.
    hooks.is_suppressed = [suppress](const fs::path& path) { return suppress->contains(path); };
    hooks.bump_change_generation = [suppress] { suppress->bump_generation(); };
  }
  // root is captured by copy because it is moved into FileWatcher::start below; services is not
  // needed again, so it can be moved in here.
  hooks.on_batch = [kind, root, services = std::move(services)](const WatchBatch& batch) {
    report_batch(kind, root, services, batch);
  };
  return FileWatcher::start(std::move(source), std::move(root), std::move(hooks), options);
}

RootWatchers::RootWatchers(WatcherServices services, SourceFactory make_source, WatcherOptions options)
    : services_(std::move(services)), make_source_(std::move(make_source)), options_(options) {}

RootWatchers::~RootWatchers() { stop_all(); }

base::Status RootWatchers::watch_open_roots(CorpusState& state, std::ostream& diagnostics) {
  struct OpenRoot {
    fs::path root;
    std::shared_ptr<SuppressSet> suppress;
    WatcherKind kind;
  };
  // Copied out so that the registry's lock is released before mutex_ is taken.
  std::map<std::string, OpenRoot, std::less<>> open;
  {
    auto guard = state.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    for (const auto& [id, store] : (*guard)->roots) {
      WatcherKind kind = id == (*guard)->default_root_id ? WatcherKind::Live : WatcherKind::Linked;
      open.emplace(id, OpenRoot{store.root(), store.suppress(), kind});
    }
  }

  // Watchers are stopped outside the lock: stopping waits for a thread that
  // may be in a hook which itself calls here.
  std::vector<std::unique_ptr<FileWatcher>> retired;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto now = open.find(it->first);
      // All three must match. The suppress sets are compared as pointers, since a watcher tied to
      // a former store's set would miss the paths the new store suppresses. A change of default
      // root changes the kind, so both roots concerned get new watchers.
      bool same = now != open.end() && now->second.root == it->second.root &&
                  now->second.suppress == it->second.suppress && now->second.kind == it->second.kind;
      if (same) {
        ++it;
        continue;
      }
      // Moved out first, so that erase destroys an entry without a watcher and no thread is waited
      // for under mutex_.
      retired.push_back(std::move(it->second.watcher));
      it = entries_.erase(it);
    }
    for (auto& [id, root] : open) {
      if (entries_.contains(id)) continue;
      auto watcher = spawn_watcher(make_source_(), root.kind, root.root, root.suppress, services_, options_);
      if (!watcher) {
        diagnostics << fmt::format(
            "velkin: corpus watcher unavailable for root {} ({}) — external edits won't auto-refresh\n", id,
            watcher.error());
        // One root's failure does not fail the call. No entry is added, so the next call tries
        // this root again.
        continue;
      }
      entries_.emplace(id, Entry{root.root, root.suppress, root.kind, std::move(*watcher)});
    }
  }
  // The replacements are already running, so the old and new watcher of a root can overlap for a
  // moment.
  retired.clear();
  return {};
}

base::Result<std::unique_ptr<FileWatcher>> RootWatchers::start(WatcherKind kind, const fs::path& root,
                                                               std::shared_ptr<SuppressSet> suppress) {
  return spawn_watcher(make_source_(), kind, root, std::move(suppress), services_, options_);
}

void RootWatchers::adopt(std::string root_id, fs::path root, std::shared_ptr<SuppressSet> suppress, WatcherKind kind,
                         std::unique_ptr<FileWatcher> watcher) {
  std::unique_ptr<FileWatcher> retired;
  {
    std::lock_guard lock(mutex_);
    Entry entry{std::move(root), std::move(suppress), kind, std::move(watcher)};
    // try_emplace leaves an existing entry untouched, so its watcher can be taken out before the
    // assignment below would destroy it under mutex_.
    auto [it, inserted] = entries_.try_emplace(std::move(root_id));
    if (!inserted) retired = std::move(it->second.watcher);
    it->second = std::move(entry);
  }
  // Stopped outside the lock, as in watch_open_roots.
  retired.reset();
}

void RootWatchers::keep(std::unique_ptr<FileWatcher> watcher) {
  std::lock_guard lock(mutex_);
  // Kept watchers have no root id, so watch_open_roots does not retire them; they run until
  // stop_all.
  kept_.push_back(std::move(watcher));
}

std::vector<RootWatchers::Watched> RootWatchers::watched() const {
  std::lock_guard lock(mutex_);
  std::vector<Watched> out;
  for (const auto& [id, entry] : entries_) out.push_back({id, entry.root, entry.kind});
  return out;
}

void RootWatchers::stop_all() {
  std::map<std::string, Entry, std::less<>> all;
  std::vector<std::unique_ptr<FileWatcher>> kept;
  {
    std::lock_guard lock(mutex_);
    // After the swap, a hook that calls in while the threads are stopping finds empty containers
    // and a free mutex_. Calling stop_all again does nothing more, so the destructor may follow an
    // explicit call.
    all.swap(entries_);
    kept.swap(kept_);
  }
  all.clear();
  kept.clear();
}

}  // namespace store
