#include "store/watcher.h"

#include <algorithm>
#include <system_error>

#include "platform/path_ops.h"

namespace store {
namespace fs = std::filesystem;
using platform::FileEvent;
using platform::FileEventKind;

void EventQueue::push(std::vector<FileEvent> events) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(events));
  }
  ready_.notify_one();
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

WatchChannel::Status EventQueue::take(std::vector<FileEvent>& events) {
  events = std::move(queue_.front());
  queue_.pop_front();
  return Status::Received;
}

WatchChannel::Status EventQueue::receive(std::vector<FileEvent>& events) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  if (!queue_.empty()) return take(events);
  return Status::Closed;
}

WatchChannel::Status EventQueue::receive_until(base::SteadyTime deadline, std::vector<FileEvent>& events) {
  std::unique_lock lock(mutex_);
  while (queue_.empty() && !closed_) {
    // Measured on the watcher's clock, waited in real time.
    auto remaining = deadline - clock_.steady_now();
    if (remaining <= std::chrono::nanoseconds::zero()) return Status::TimedOut;
    ready_.wait_for(lock, remaining);
  }
  if (!queue_.empty()) return take(events);
  return Status::Closed;
}

namespace {

// Adds the relevant paths of the events to the batch; whether any was relevant.
bool gather(const fs::path& root, const WatcherHooks& hooks, const std::vector<FileEvent>& events,
            WatchBatch& batch) {
  bool any = false;
  for (const FileEvent& event : events) {
    std::vector<fs::path> kept = relevant_event_paths(root, hooks.is_suppressed, event);
    if (kept.empty()) continue;
    any = true;
    // A root that came back may hold anything: the whole of it changed.
    if (event.kind == FileEventKind::Rescan || event.kind == FileEventKind::RootRestored) {
      batch.everything_changed = true;
    }
    if (event.kind == FileEventKind::RootRemoved) batch.root_removed = true;
    batch.paths.insert(batch.paths.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  }
  return any;
}

}  // namespace

void run_watch_loop(WatchChannel& channel, const fs::path& root, const WatcherHooks& hooks, base::Clock& clock,
                    std::chrono::nanoseconds quiet_window) {
  std::vector<FileEvent> events;
  while (true) {
    if (channel.receive(events) == WatchChannel::Status::Closed) return;
    WatchBatch batch;
    if (!gather(root, hooks, events, batch)) continue;

    // Every event restarts the quiet window, relevant or not; a burst may
    // extend the batch without limit.
    base::SteadyTime last_arrival = clock.steady_now();
    while (true) {
      WatchChannel::Status status = channel.receive_until(last_arrival + quiet_window, events);
      if (status == WatchChannel::Status::Closed) return;
      if (status == WatchChannel::Status::TimedOut) break;
      last_arrival = clock.steady_now();
      gather(root, hooks, events, batch);
    }

    std::sort(batch.paths.begin(), batch.paths.end());
    batch.paths.erase(std::unique(batch.paths.begin(), batch.paths.end()), batch.paths.end());
    if (hooks.bump_change_generation) hooks.bump_change_generation();
    if (hooks.on_batch) hooks.on_batch(batch);
  }
}

bool watcher_watches_folder(const fs::path& root, const fs::path& folder) {
  fs::path rel = folder.lexically_normal().lexically_relative(root.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return false;
  int depth = 0;
  for (const fs::path& part : rel) {
    if (part.empty() || part == ".") continue;
    ++depth;
    if (part.string().starts_with('.') && !(depth == 1 && part == ".velkin")) return false;
  }
  // Below `.velkin` only its own files matter (the search index churns).
  return !(depth > 1 && *rel.begin() == ".velkin");
}

FileWatcher::FileWatcher(std::unique_ptr<platform::FileEventSource> source, fs::path root,
                         std::shared_ptr<EventQueue> queue)
    : source_(std::move(source)), root_(std::move(root)), queue_(std::move(queue)) {}

base::Result<std::unique_ptr<FileWatcher>> FileWatcher::start(std::unique_ptr<platform::FileEventSource> source,
                                                              fs::path root, WatcherHooks hooks,
                                                              WatcherOptions options) {
  base::Clock& clock = options.clock ? *options.clock : base::real_clock();
  auto queue = std::make_shared<EventQueue>(clock);
  platform::WatchOptions watch;
  std::error_code ec;
  fs::path absolute_root = platform::files::absolute(root, ec);
  watch.watch_folder = [absolute_root](const fs::path& folder) {
    return watcher_watches_folder(absolute_root, folder);
  };
  base::Status started =
      source->start(root, [queue](std::vector<FileEvent> events) { queue->push(std::move(events)); }, watch);
  if (!started) return base::fail(started.error());

  std::unique_ptr<FileWatcher> watcher(new FileWatcher(std::move(source), root, queue));
  watcher->thread_ = std::thread([queue, root, hooks = std::move(hooks), &clock, window = options.quiet_window] {
    run_watch_loop(*queue, root, hooks, clock, window);
  });
  return watcher;
}

void FileWatcher::stop() {
  std::lock_guard lock(stop_mutex_);
  source_->stop();
  queue_->close();
  if (!thread_.joinable()) return;
  // A hook that ends its own watcher (a batch that leads to another vault
  // becoming active) cannot wait for itself; the thread owns everything it
  // uses and ends by itself once the hook returns to the closed queue.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

FileWatcher::~FileWatcher() { stop(); }

}  // namespace store
