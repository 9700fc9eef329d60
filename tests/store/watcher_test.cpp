/*
 * Checks how file events become change batches, at three depths. The filter tests ask which paths
 * and folders count, mostly against a small vault on disk. The loop tests script events on a fake
 * clock, so long waits cost no real time and report times can be compared exactly. The last tests
 * start the real watcher, first over a fake source and then over inotify, and wait on a locked
 * sink for what its hooks deliver. The loop and thread fixtures inherit the vault and the
 * suppression set of the filter fixture.
 */
#include "store/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <set>

#include "base/clock.h"
#include "platform/file_events_fake.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileEvent;
using platform::FileEventKind;

FileEvent event(FileEventKind kind, std::vector<fs::path> paths) { return {kind, std::move(paths), false, {}}; }

class WatcherFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "vault";
    for (const char* rel : {"note.md", "Plan.MD", "storage/photo.png", "board.excalidraw", "README", ".velkin/views.json",
                            ".velkin/main.json", ".velkin/chat-folders.json", ".velkin/settings.json",
                            ".velkin/index.json", ".hidden/a.md", "wiki/.velkin-write-Ab12Cd", "other/x.md"}) {
      tmp_.write(std::string("vault/") + rel, "x");
    }
    // A folder whose name looks like it has an extension: it must be kept as a folder, not dropped
    // as a file of an unknown type.
    fs::create_directories(root_ / "storage/photos.2024");
    // The path text of this sibling begins with the root's own path text, so a filter comparing
    // plain string prefixes would wrongly accept it.
    tmp_.write("vault2/a.md", "x");
  }
  bool relevant(const fs::path& path) { return store::event_is_relevant(root_, suppressed_, path); }

  testing_support::TempDir tmp_;
  fs::path root_;
  std::set<fs::path> marked_;
  // The set is looked up at each call, so a test may mark paths after the fixture is built and the
  // filter still sees them.
  store::IsSuppressed suppressed_ = [this](const fs::path& p) { return marked_.contains(p); };
};

// The deleted and gone entries name nothing on disk, so the filter has to decide those from the
// name alone: "deleted.md" and the extensionless "gone-folder" are kept, "deleted.png" is not.
// "Plan.MD" exists but is dropped, which pins the extension match as case-sensitive.
TEST_F(WatcherFilterTest, KeepsNotesBoardsFoldersAndSharedManifestsOnly) {
  struct Case {
    const char* rel;
    bool kept;
  } cases[] = {
      {"note.md", true},           {"board.excalidraw", true},      {"README", true},
      {"storage/photos.2024", true}, {".velkin/views.json", true},  {".velkin/main.json", true},
      {".velkin/chat-folders.json", true}, {"deleted.md", true},    {"gone-folder", true},
      {"Plan.MD", false},          {"storage/photo.png", false},    {".velkin/settings.json", false},
      {".velkin/index.json", false}, {".hidden/a.md", false},       {"wiki/.velkin-write-Ab12Cd", false},
      {"deleted.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(relevant(root_ / c.rel), c.kept) << c.rel;
  EXPECT_TRUE(relevant(root_)) << "the root itself";
  EXPECT_FALSE(relevant(tmp_ / "vault2/a.md")) << "a sibling sharing the root's name as prefix";
  EXPECT_FALSE(relevant(tmp_ / "elsewhere.md"));
}

TEST_F(WatcherFilterTest, DropsSuppressedPathsAndComparesThroughLinks) {
  marked_.insert(root_ / "note.md");
  EXPECT_FALSE(relevant(root_ / "note.md"));
  EXPECT_TRUE(relevant(root_ / "other/x.md"));

  // The root registered through a link, the event under the real folder.
  fs::create_directory_symlink(root_, tmp_ / "link");
  EXPECT_TRUE(store::event_is_relevant(tmp_ / "link", suppressed_, root_ / "other/x.md"));
  // The reverse case: the root is the real folder and the event's path goes through the link.
  EXPECT_TRUE(store::event_is_relevant(root_, suppressed_, tmp_ / "link/other/x.md"));
}

TEST_F(WatcherFilterTest, EventKindsAndPathOrder) {
  auto paths = [&](FileEvent e) { return store::relevant_event_paths(root_, suppressed_, e); };
  // The path itself would pass the filter, so an empty result shows that the kind alone rules
  // these events out.
  for (FileEventKind kind : {FileEventKind::Error, FileEventKind::Access, FileEventKind::Metadata}) {
    EXPECT_TRUE(paths(event(kind, {root_ / "note.md"})).empty());
  }
  // Kept paths come back in the event's order, as delivered.
  fs::path unnormal = root_ / "other/../note.md";
  // The photo is dropped and the other two stay. The last path keeps its ".." spelling, so the
  // filter may normalise for comparing but must return what it was given.
  EXPECT_EQ(paths(event(FileEventKind::Rename, {root_ / "storage/photo.png", root_ / "other/x.md", unnormal})),
            (std::vector<fs::path>{root_ / "other/x.md", unnormal}));
  EXPECT_EQ(paths(event(FileEventKind::Rescan, {root_})), (std::vector<fs::path>{root_}));
}

// Works on path text alone, as the test creates no "/v". The manifest folder is an exception only
// directly under the root: its subfolders and a folder of the same name deeper down are refused.
TEST(WatcherWatchesFolder, SkipsHiddenFoldersButTheManifestFolder) {
  fs::path root = "/v";
  EXPECT_TRUE(store::watcher_watches_folder(root, "/v/notes/sub"));
  EXPECT_TRUE(store::watcher_watches_folder(root, "/v/.velkin"));
  EXPECT_FALSE(store::watcher_watches_folder(root, "/v/.velkin/search"));
  EXPECT_FALSE(store::watcher_watches_folder(root, "/v/.git"));
  EXPECT_FALSE(store::watcher_watches_folder(root, "/v/notes/.velkin"));
  EXPECT_FALSE(store::watcher_watches_folder(root, "/elsewhere"));
}

// A channel that plays events at set moments on a fake clock, then closes.
class ScriptedChannel final : public store::WatchChannel {
 public:
  ScriptedChannel(base::FakeClock& clock) : clock_(clock), start_(clock.steady_now()) {}
  void at(std::chrono::milliseconds when, std::vector<FileEvent> events) { steps_.push_back({when, std::move(events)}); }
  void close_at(std::chrono::milliseconds when) { close_at_ = when; }

  Status receive(std::vector<FileEvent>& events) override { return receive_until(base::SteadyTime::max(), events); }
  Status receive_until(base::SteadyTime deadline, std::vector<FileEvent>& events) override {
    // With a step at 250 ms and a deadline at 300 ms, the clock moves to 250 ms and the events are
    // handed out. With the step at 2000 ms, the clock stops at 300 ms and the call times out,
    // leaving the step queued. A step exactly on the deadline is still received.
    base::SteadyTime next = start_ + (steps_.empty() ? close_at_ : steps_.front().when);
    if (next > deadline) {
      advance_to(deadline);
      return Status::TimedOut;
    }
    advance_to(next);
    if (steps_.empty()) return Status::Closed;
    events = std::move(steps_.front().events);
    steps_.pop_front();
    return Status::Received;
  }

 private:
  void advance_to(base::SteadyTime when) {
    // The clock never goes back: a step whose moment has already passed is delivered at the
    // current time.
    if (when > clock_.steady_now()) clock_.advance(when - clock_.steady_now());
  }
  struct Step {
    std::chrono::milliseconds when;
    std::vector<FileEvent> events;
  };
  base::FakeClock& clock_;
  base::SteadyTime start_;
  std::deque<Step> steps_;
  std::chrono::milliseconds close_at_ = 3600s;
};

class WatchLoopTest : public WatcherFilterTest {
 protected:
  struct Reported {
    store::WatchBatch batch;
    std::chrono::milliseconds at;
  };
  // Plays the whole script on the calling thread and returns once the loop ends on the closed
  // channel. Script the channel before calling. Nothing moves the clock between the channel's
  // construction and this start reading, so reported times and step times share one origin.
  std::vector<Reported> run() {
    std::vector<Reported> reported;
    base::SteadyTime start = clock_.steady_now();
    store::WatcherHooks hooks{suppressed_, [&] { ++generation_; },
                               [&](const store::WatchBatch& batch) {
                                 reported.push_back(
                                     {batch, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 clock_.steady_now() - start)});
                               }};
    store::run_watch_loop(channel_, root_, hooks, clock_);
    return reported;
  }
  FileEvent modify(const char* rel) { return event(FileEventKind::Modify, {root_ / rel}); }

  base::FakeClock clock_;
  // Declared after the clock because its constructor reads the clock's time.
  ScriptedChannel channel_{clock_};
  int generation_ = 0;
};

// Follows a save made through a temporary file: the sibling is created, then renamed onto a marked
// note. Both names in the rename are filtered out, as is the index write, so neither hook may run.
TEST_F(WatchLoopTest, OwnWritesAndTheirTemporarySiblingsProduceNoBatch) {
  marked_.insert(root_ / "note.md");
  channel_.at(0ms, {event(FileEventKind::Create, {root_ / "wiki/.velkin-write-Ab12Cd"})});
  channel_.at(5ms, {event(FileEventKind::Rename, {root_ / "wiki/.velkin-write-Ab12Cd", root_ / "note.md"})});
  channel_.at(10ms, {modify(".velkin/index.json")});
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(generation_, 0);
}

// The last event of the burst comes at 200 ms and the batch at 500 ms, which puts the quiet window
// at 300 ms; likewise 2000 ms gives 2300 ms. The note changes three times but is listed once, and
// sorts before "other/x.md" although it arrived after it.
TEST_F(WatchLoopTest, ABurstBecomesOneSortedBatchWithoutRepeats) {
  channel_.at(0ms, {modify("other/x.md"), modify("note.md")});
  channel_.at(150ms, {modify("note.md"), event(FileEventKind::Create, {root_ / "storage/photo.png"})});
  channel_.at(200ms, {modify("note.md")});
  channel_.at(2000ms, {modify("README")});
  auto reported = run();
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].batch.paths, (std::vector<fs::path>{root_ / "note.md", root_ / "other/x.md"}));
  EXPECT_EQ(reported[0].at, 500ms);
  EXPECT_EQ(reported[1].batch.paths, (std::vector<fs::path>{root_ / "README"}));
  EXPECT_EQ(reported[1].at, 2300ms);
  EXPECT_EQ(generation_, 2);
}

TEST_F(WatchLoopTest, EveryEventRestartsTheQuietWindowWithoutLimit) {
  // A relevant event, then irrelevant ones every 250 ms for ten seconds.
  channel_.at(0ms, {modify("note.md")});
  // Each gap of 250 ms is shorter than the 300 ms window, so even filtered events keep the batch
  // open. The last one, at 10000 ms, gives the report at 10300 ms.
  for (int t = 250; t <= 10000; t += 250) channel_.at(std::chrono::milliseconds(t), {modify("storage/photo.png")});
  auto reported = run();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].at, 10300ms);
  EXPECT_EQ(reported[0].batch.paths, (std::vector<fs::path>{root_ / "note.md"}));
}

// The channel closes at 100 ms, before the window could end at 300 ms, so what was gathered is
// discarded and the generation stays untouched.
TEST_F(WatchLoopTest, ClosingWhileGatheringDropsTheBatch) {
  channel_.at(0ms, {modify("note.md")});
  channel_.close_at(100ms);
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(generation_, 0);
}

// The events lie 1000 ms apart, well past the quiet window, so each gets a batch of its own. Of
// the two flags, the first is set for a rescan and for a restored root, the second for a removed
// root.
TEST_F(WatchLoopTest, LostEventsAndTheRootsRemovalAndReturnAreFlagged) {
  channel_.at(0ms, {event(FileEventKind::Rescan, {root_})});
  channel_.at(1000ms, {event(FileEventKind::RootRemoved, {root_})});
  channel_.at(2000ms, {event(FileEventKind::RootRestored, {root_})});
  auto reported = run();
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0].batch, (store::WatchBatch{{root_}, true, false}));
  EXPECT_EQ(reported[1].batch, (store::WatchBatch{{root_}, false, true}));
  // What came back may hold anything.
  EXPECT_EQ(reported[2].batch, (store::WatchBatch{{root_}, true, false}));
}

// The watcher thread over a source, in real time with a short window.
class FileWatcherTest : public WatcherFilterTest {};

// Collects batches under a lock, since the hook and the waiting test may run on different threads.
// Batches are never removed, so waiting again for a path already seen succeeds at once.
class BatchSink {
 public:
  void add(const store::WatchBatch& batch) {
    std::lock_guard lock(mutex_);
    batches_.push_back(batch);
    changed_.notify_all();
  }
  std::optional<store::WatchBatch> wait_for(const fs::path& path) {
    std::unique_lock lock(mutex_);
    std::optional<store::WatchBatch> found;
    // The predicate also runs before the first wait, so a batch that arrived earlier is not
    // missed. With several matches the latest wins; after five seconds without one, the result is
    // empty.
    changed_.wait_for(lock, 5s, [&] {
      for (const auto& batch : batches_) {
        if (std::find(batch.paths.begin(), batch.paths.end(), path) != batch.paths.end()) found = batch;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<store::WatchBatch> batches_;
};

TEST_F(FileWatcherTest, RunsOverAnEventSource) {
  auto fake = std::make_unique<platform::FakeFileEventSource>();
  // The raw pointer is taken before ownership moves to the watcher, and is used below to emit
  // events and inspect the source.
  platform::FakeFileEventSource* source = fake.get();
  // The sink and the counter are declared before the watcher, so they outlive it; the hooks hold
  // references to both.
  BatchSink sink;
  std::atomic<int> generation = 0;
  store::WatcherOptions options;
  options.quiet_window = 20ms;
  auto watcher = store::FileWatcher::start(std::move(fake), root_,
                                            {suppressed_, [&] { ++generation; },
                                             [&](const store::WatchBatch& b) { sink.add(b); }},
                                            options);
  ASSERT_TRUE(watcher) << watcher.error();
  EXPECT_EQ(source->root(), root_);
  EXPECT_FALSE(source->options().watch_folder(root_ / ".git"));

  source->emit({event(FileEventKind::Modify, {root_ / "note.md"})});
  auto batch = sink.wait_for(root_ / "note.md");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->paths, (std::vector<fs::path>{root_ / "note.md"}));
  // An exact count straight after the batch was seen relies on the generation hook running before
  // the batch hook.
  EXPECT_EQ(generation.load(), 1);

  (*watcher)->stop();
  EXPECT_TRUE(source->stopped());
}

// A source that cannot start must surface as an error result with its message unchanged, not as a
// watcher that stays silent.
TEST_F(FileWatcherTest, ReportsSourceFailure) {
  auto fake = std::make_unique<platform::FakeFileEventSource>();
  fake->fail_start_with("watch /v: No such file or directory");
  auto watcher = store::FileWatcher::start(std::move(fake), root_, {});
  ASSERT_FALSE(watcher);
  EXPECT_EQ(watcher.error(), "watch /v: No such file or directory");
}

TEST_F(FileWatcherTest, OnInotifyReportsOutsideEdits) {
  BatchSink sink;
  std::atomic<int> generation = 0;
  store::WatcherOptions options;
  options.quiet_window = 30ms;
  auto watcher = store::FileWatcher::start(platform::make_inotify_source(), root_,
                                            {suppressed_, [&] { ++generation; },
                                             [&](const store::WatchBatch& b) { sink.add(b); }},
                                            options);
  ASSERT_TRUE(watcher) << watcher.error();
  // The file is written right after its folders are made. An inotify watch covers one folder and
  // not its subfolders, so the watcher has to pick up new folders and whatever already landed in
  // them.
  fs::create_directories(root_ / "Projects/2025");
  tmp_.write("vault/Projects/2025/plan.md", "x");
  auto batch = sink.wait_for(root_ / "Projects/2025/plan.md");
  ASSERT_TRUE(batch);
  // Real events may fall into one quiet window or several, so only a lower bound can be checked.
  EXPECT_GE(generation.load(), 1);
  tmp_.write("vault/.velkin/views.json", "{}");
  EXPECT_TRUE(sink.wait_for(root_ / ".velkin/views.json"));
}

}  // namespace
