#pragma once
// The watcher of one vault root: receives the root's file-system events,
// gathers the relevant ones into batches that end after a quiet window (one
// save produces a burst: temporary file created, moved over the note, folder
// changed), bumps the store's change generation and hands each batch on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/file_events.h"
#include "store/watcher_filter.h"

namespace store {

inline constexpr std::chrono::milliseconds kWatchQuietWindow{300};

// One report of outside changes.
struct WatchBatch {
  std::vector<std::filesystem::path> paths;  // ascending by component, no repeats, as delivered
  bool everything_changed = false;           // events were lost or the root came back; anything may have changed
  bool root_removed = false;                 // the root itself was deleted or moved away

  bool operator==(const WatchBatch&) const = default;
};

struct WatcherHooks {
  IsSuppressed is_suppressed;
  std::function<void()> bump_change_generation;
  std::function<void(const WatchBatch&)> on_batch;
};

// The receiving end of a watcher's event channel.
class WatchChannel {
 public:
  enum class Status { Received, TimedOut, Closed };
  virtual ~WatchChannel() = default;
  // Waits without limit for the next events.
  virtual Status receive(std::vector<platform::FileEvent>& events) = 0;
  // Waits until the next events or the deadline on the watcher's clock.
  virtual Status receive_until(base::SteadyTime deadline, std::vector<platform::FileEvent>& events) = 0;
};

// An unbounded queue between an event source's thread and the watcher thread.
class EventQueue final : public WatchChannel {
 public:
  explicit EventQueue(base::Clock& clock) : clock_(clock) {}
  void push(std::vector<platform::FileEvent> events);
  // Wakes the receiver; what is still queued is delivered first.
  void close();
  Status receive(std::vector<platform::FileEvent>& events) override;
  Status receive_until(base::SteadyTime deadline, std::vector<platform::FileEvent>& events) override;

 private:
  Status take(std::vector<platform::FileEvent>& events);  // with mutex_ held, queue not empty
  base::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<platform::FileEvent>> queue_;
  bool closed_ = false;
};

// The batching loop of a watcher thread; returns when the channel closes
// (a batch still being gathered is then dropped).
void run_watch_loop(WatchChannel& channel, const std::filesystem::path& root, const WatcherHooks& hooks,
                    base::Clock& clock, std::chrono::nanoseconds quiet_window = kWatchQuietWindow);

// Folders the watcher asks its source to watch: everything except hidden
// folders, but `.velkin` at the root (it holds the shared manifests).
bool watcher_watches_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

struct WatcherOptions {
  base::Clock* clock = nullptr;  // the real clock when unset
  std::chrono::nanoseconds quiet_window = kWatchQuietWindow;
};

// A running watcher: its event source and its thread. Stopping (or
// destroying) it stops the source, closes the channel and joins the thread.
class FileWatcher {
 public:
  static base::Result<std::unique_ptr<FileWatcher>> start(std::unique_ptr<platform::FileEventSource> source,
                                                          std::filesystem::path root, WatcherHooks hooks,
                                                          WatcherOptions options = {});
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Waits for the thread that runs the hooks; called from inside a hook it
  // only lets that thread end once the hook returns.
  void stop();
  const std::filesystem::path& root() const { return root_; }

 private:
  FileWatcher(std::unique_ptr<platform::FileEventSource> source, std::filesystem::path root,
              std::shared_ptr<EventQueue> queue);
  std::unique_ptr<platform::FileEventSource> source_;
  std::filesystem::path root_;
  std::shared_ptr<EventQueue> queue_;
  std::thread thread_;
  std::mutex stop_mutex_;
};

}  // namespace store
