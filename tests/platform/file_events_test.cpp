/*
 * Runs the inotify event source on real folders in a temporary folder and checks which changes it
 * reports, under which kind and paths. The source hands batches of events to a Collector, which
 * stores them under a mutex and wakes the waiting test. A test makes a change, waits for its event
 * and then makes the next one, so that the steps are not mixed up. The fixture starts a source on
 * a tree that already exists, with a filter on folder names, while the plain tests start their
 * own.
 */
#include "platform/file_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileEvent;
using platform::FileEventKind;

// Gathers what a source delivers; waits are bounded.
class Collector {
 public:
  // The sink keeps a pointer to this Collector, so the Collector must outlive the source's last
  // delivery. Batches are appended and never cleared, so a later wait also sees events that came
  // before it.
  platform::FileEventSink sink() {
    return [this](std::vector<FileEvent> events) {
      std::lock_guard lock(mutex_);
      for (auto& event : events) events_.push_back(std::move(event));
      changed_.notify_all();
    };
  }
  // The paths must match in number and order: a rename within the tree is {old, new}, and {new,
  // old} would not match. Returns false if no such event has come within five seconds.
  bool wait_for(FileEventKind kind, std::vector<fs::path> paths) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
      return std::any_of(events_.begin(), events_.end(),
                         [&](const FileEvent& e) { return e.kind == kind && e.paths == paths; });
    });
  }
  bool wait_for_path(const fs::path& path) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return saw_path_locked(path); });
  }
  // Counts from the start of the collection, so a repeat is awaited with the total: 2 for the
  // second event of a kind.
  bool wait_for_count(FileEventKind kind, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                    [&](const FileEvent& e) { return e.kind == kind; })) >= count;
    });
  }
  bool saw_path(const fs::path& path) {
    std::lock_guard lock(mutex_);
    return saw_path_locked(path);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  // The caller holds mutex_. It is not recursive, so taking it again here would be an error; that
  // is why the public saw_path() and the wait share this helper.
  bool saw_path_locked(const fs::path& path) {
    return std::any_of(events_.begin(), events_.end(), [&](const FileEvent& e) {
      return std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end();
    });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileEvent> events_;
};

class InotifySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "vault";
    // Made before the start, so events from existing/deep show that the source also watches the
    // subfolders it finds when it starts.
    fs::create_directories(root_ / "existing/deep");
    platform::WatchOptions options;
    // Decides by the last part of the path: "existing" is watched, ".git" is not.
    options.watch_folder = [](const fs::path& folder) { return !folder.filename().string().starts_with('.'); };
    ASSERT_TRUE(source_->start(root_, collector_.sink(), options));
  }
  // Stops the source while collector_ still exists, since the sink writes into it.
  void TearDown() override { source_->stop(); }

  testing_support::TempDir tmp_;
  fs::path root_;
  Collector collector_;
  std::unique_ptr<platform::FileEventSource> source_ = platform::make_inotify_source();
};

TEST_F(InotifySourceTest, ReportsWritesRenamesAndRemovals) {
  testing_support::write_file(root_ / "existing/deep/a.md", "one");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Create, {root_ / "existing/deep/a.md"}));
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Modify, {root_ / "existing/deep/a.md"}));

  fs::rename(root_ / "existing/deep/a.md", root_ / "existing/b.md");
  // One event carries both paths, the old one first, even though the two folders differ.
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Rename, {root_ / "existing/deep/a.md", root_ / "existing/b.md"}));

  fs::remove(root_ / "existing/b.md");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Remove, {root_ / "existing/b.md"}));
}

TEST_F(InotifySourceTest, WatchesFoldersCreatedLaterIncludingWhatAppearedFirst) {
  // Created in one go: the file may exist before its folder's watch does.
  fs::create_directories(root_ / "new/inner");
  testing_support::write_file(root_ / "new/inner/first.md", "x");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Create, {root_ / "new/inner/first.md"}));

  testing_support::write_file(root_ / "new/inner/second.md", "y");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Modify, {root_ / "new/inner/second.md"}));

  // A folder moved in from outside is watched under its new name.
  fs::create_directories(tmp_ / "outside/sub");
  // "sub" was made before the move, so no event inside the tree announces it. The source has to
  // find it under the moved folder for the note below to be reported.
  fs::rename(tmp_ / "outside", root_ / "moved-in");
  // The old path lies outside the root, so the event has just the new one.
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Rename, {root_ / "moved-in"}));
  testing_support::write_file(root_ / "moved-in/sub/note.md", "z");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Modify, {root_ / "moved-in/sub/note.md"}));

  // A folder moved within the tree keeps reporting under its new path.
  fs::rename(root_ / "new", root_ / "renamed");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Rename, {root_ / "new", root_ / "renamed"}));
  testing_support::write_file(root_ / "renamed/inner/third.md", "w");
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Modify, {root_ / "renamed/inner/third.md"}));
}

TEST_F(InotifySourceTest, SkipsFoldersTheCallerDoesNotWant) {
  fs::create_directory(root_ / ".git");
  // The skipped folder is itself an entry of the watched root, so its creation is reported; what
  // is left out is what happens inside it.
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Create, {root_ / ".git"}));
  testing_support::write_file(root_ / ".git/HEAD", "ref");
  testing_support::write_file(root_ / "visible.md", "x");
  // Written after HEAD, so once this event has arrived an event for HEAD would have come before
  // it. Without this wait the check below could pass merely by being early.
  EXPECT_TRUE(collector_.wait_for(FileEventKind::Modify, {root_ / "visible.md"}));
  EXPECT_FALSE(collector_.saw_path(root_ / ".git/HEAD"));
}

TEST_F(InotifySourceTest, ReportsTheRootsRemovalAndStopsCleanly) {
  testing_support::write_file(root_ / "existing/note.md", "x");
  fs::remove_all(root_);
  EXPECT_TRUE(collector_.wait_for(FileEventKind::RootRemoved, {root_}));
  source_->stop();
  // Taken after stop() has returned, since the removal may go on delivering events until then.
  std::size_t seen = collector_.size();
  fs::create_directory(root_);
  testing_support::write_file(root_ / "after.md", "x");
  EXPECT_EQ(collector_.size(), seen);
}

// A root that went away is watched again once a folder is back at its path,
// whichever way it went and came back; its return is reported, its folders
// are watched again, and a second removal is reported as the first was.
TEST(InotifySource, WatchesTheRootAgainWhenItComesBack) {
  struct Case {
    const char* name;
    // Both get the root and a second place to put it; the moving case is the one that uses
    // "aside".
    std::function<void(const fs::path& root, const fs::path& aside)> remove, restore;
  };
  const std::vector<Case> cases{
      {"deleted, then made again", [](const fs::path& root, const fs::path&) { fs::remove_all(root); },
       [](const fs::path& root, const fs::path&) { fs::create_directories(root / "existing/deep"); }},
      {"moved away, then moved back",
       [](const fs::path& root, const fs::path& aside) {
         fs::rename(root, aside);
         // Written where the folder went: not a change below the root.
         testing_support::write_file(aside / "existing/stray.md", "x");
       },
       [](const fs::path& root, const fs::path& aside) { fs::rename(aside, root); }},
      {"deleted with its parent, then made again",
       [](const fs::path& root, const fs::path&) { fs::remove_all(root.parent_path()); },
       [](const fs::path& root, const fs::path&) { fs::create_directories(root / "existing/deep"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir tmp;
    // The root sits one level down so that the third case can delete its parent while the
    // temporary folder stays.
    const fs::path root = tmp / "outer/vault";
    const fs::path aside = tmp / "aside";
    fs::create_directories(root / "existing/deep");
    Collector collector;
    auto source = platform::make_inotify_source();
    ASSERT_TRUE(source->start(root, collector.sink()));

    c.remove(root, aside);
    EXPECT_TRUE(collector.wait_for(FileEventKind::RootRemoved, {root}));
    c.restore(root, aside);
    EXPECT_TRUE(collector.wait_for(FileEventKind::RootRestored, {root}));

    // The restored folders are used after RootRestored has arrived, so that this write tests the
    // new watches two levels down.
    testing_support::write_file(root / "existing/deep/after.md", "y");
    EXPECT_TRUE(collector.wait_for_path(root / "existing/deep/after.md"));
    // The stray file was written at aside/existing and came back with the folder. An event under
    // this path would mean that the old watches still reported while the root was away, using the
    // root's old name.
    EXPECT_FALSE(collector.saw_path(root / "existing/stray.md"));

    fs::remove_all(root);
    // The first removal is still in the collection, so waiting for the kind alone would succeed at
    // once.
    EXPECT_TRUE(collector.wait_for_count(FileEventKind::RootRemoved, 2));
    source->stop();
  }
}

TEST(InotifySource, FailsForAMissingRoot) {
  testing_support::TempDir tmp;
  auto source = platform::make_inotify_source();
  auto started = source->start(tmp / "missing", [](std::vector<FileEvent>) {});
  ASSERT_FALSE(started);
  // The failure comes from start() itself, as the path followed by the system's text for ENOENT,
  // and not later as an event.
  EXPECT_EQ(started.error(), "watch " + (tmp / "missing").string() + ": No such file or directory");
}

}  // namespace
