#pragma once
// The watchers of the open vault roots and what they do with a batch of
// outside changes. Every open root has one watcher thread: the live watcher
// of the active vault (root "default") and one for each linked vault or
// folder. After each batch a watcher has already bumped its store's change
// generation (so the next listing walks again); then
//   - a linked root's watcher tells the windows that the vault changed;
//   - the live watcher first lets the application recover when its folder
//     vanished (and reports nothing more when it did), then hands the batch
//     to the organizer when its root is still the active one, and tells the
//     windows. A folder that comes back is watched again by its source, and
//     its return is such a batch: the whole root changed.
// The application's side (window events, recovery, the organizer queue) is
// reached through callbacks, so the store does not depend on any of it.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/file_events.h"
#include "store/suppress_set.h"
#include "store/watcher.h"

namespace store {

class CorpusState;

inline constexpr std::string_view kCorpusChangedEvent = "velkin:corpus-changed";

// What watchers report to. Any callback may be empty: it is then skipped
// (recovery as "nothing to do", the active root as "not known yet").
struct WatcherServices {
  // Tells the windows to list the vault again.
  std::function<void()> emit_corpus_changed;
  // Given the live watcher's folder after each batch; true when the folder
  // had vanished and the application handled it (the batch is then done).
  std::function<bool(const std::filesystem::path& root)> recover_removed_active_vault;
  // The active root's folder; an error (no registry yet, a poisoned lock)
  // only skips the organizer.
  std::function<base::Result<std::filesystem::path>()> active_root_path;
  // Queues changed notes of the active vault for the organizer.
  std::function<void(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths)>
      enqueue_changes;
};

enum class WatcherKind {
  Live,    // the active vault's
  Linked,  // a linked vault's or folder's
};

// What a watcher does with a complete batch, after the generation bump.
void report_batch(WatcherKind kind, const std::filesystem::path& root, const WatcherServices& services,
                  const WatchBatch& batch);

// Starts the watcher thread of one root over `source`: events of the store's
// own writes (marked in `suppress`) are dropped, each batch bumps the
// suppress set's change generation and is then reported. The failure is the
// source's ("watch {}: {}").
base::Result<std::unique_ptr<FileWatcher>> spawn_watcher(std::unique_ptr<platform::FileEventSource> source,
                                                         WatcherKind kind, std::filesystem::path root,
                                                         std::shared_ptr<SuppressSet> suppress,
                                                         WatcherServices services, WatcherOptions options = {});

// One watcher per open root of a vault registry. The code that opens,
// switches, links or forgets roots calls watch_open_roots() afterwards; it
// starts what is missing and stops what no longer matches.
class RootWatchers {
 public:
  using SourceFactory = std::function<std::unique_ptr<platform::FileEventSource>()>;

  explicit RootWatchers(WatcherServices services, SourceFactory make_source = platform::make_inotify_source,
                        WatcherOptions options = {});
  ~RootWatchers();
  RootWatchers(const RootWatchers&) = delete;
  RootWatchers& operator=(const RootWatchers&) = delete;

  // Gives every open root a watcher of the right kind (live for the default
  // root, linked for the others) over its folder and its store's suppress
  // set, and stops the watchers of roots that closed or whose folder, set or
  // kind changed. A root that cannot be watched gets the line "velkin: corpus
  // watcher unavailable for root {} ({}) — external edits won't auto-refresh"
  // on `diagnostics` and is tried again at the next call. Fails only with the
  // registry's "corpus lock poisoned". May be called from a watcher's hook.
  base::Status watch_open_roots(CorpusState& state, std::ostream& diagnostics);

  // Start-up watches each root as it opens it, before the registry exists
  // (opening goes on without a watcher when that fails). start() makes the
  // watcher of one folder with this object's services, source and options;
  // the failure is the source's ("watch {}: {}"). adopt() then holds it under
  // the root id it was registered as, so that watch_open_roots keeps it
  // while that root stays open as it was (a watcher already held under the
  // id is replaced). keep() holds the watcher of a root that never reached
  // the registry: it runs, reporting a folder no command can reach, until
  // stop_all().
  base::Result<std::unique_ptr<FileWatcher>> start(WatcherKind kind, const std::filesystem::path& root,
                                                   std::shared_ptr<SuppressSet> suppress);
  void adopt(std::string root_id, std::filesystem::path root, std::shared_ptr<SuppressSet> suppress, WatcherKind kind,
             std::unique_ptr<FileWatcher> watcher);
  void keep(std::unique_ptr<FileWatcher> watcher);

  struct Watched {
    std::string root_id;
    std::filesystem::path root;
    WatcherKind kind;
    bool operator==(const Watched&) const = default;
  };
  // By root id.
  std::vector<Watched> watched() const;

  void stop_all();

 private:
  struct Entry {
    std::filesystem::path root;
    std::shared_ptr<SuppressSet> suppress;
    WatcherKind kind;
    std::unique_ptr<FileWatcher> watcher;
  };

  WatcherServices services_;
  SourceFactory make_source_;
  WatcherOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<std::unique_ptr<FileWatcher>> kept_;
};

}  // namespace store
