// The watchers of the open roots: what a batch leads to for the live and the
// linked watchers, the store's own writes kept out, one watcher per open
// root, and the whole chain over real inotify.
#include "store/root_watchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "platform/file_events_fake.h"
#include "platform/atomic_write.h"
#include "store/corpus_state.h"
#include "support/line_log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::WatcherKind;
using platform::FileEvent;
using platform::FileEventKind;

// What the application side saw, in order: "recover <root>", "enqueue
// <root> <paths…>", "emit".
class Calls : public testing_support::LineLog {
 public:
  store::WatcherServices services(std::function<base::Result<fs::path>()> active, bool recovers = false) {
    store::WatcherServices s;
    s.emit_corpus_changed = [this] { add("emit"); };
    s.recover_removed_active_vault = [this, recovers](const fs::path& root) {
      add("recover " + root.string());
      return recovers;
    };
    s.active_root_path = std::move(active);
    s.enqueue_changes = [this](const fs::path& root, const std::vector<fs::path>& paths) {
      std::string line = "enqueue " + root.string();
      for (const auto& p : paths) line += " " + p.string();
      add(line);
    };
    return s;
  }
};

TEST(ReportBatch, LiveAndLinkedWatchersReportAsTheirKindRequires) {
  const fs::path root = "/v/notes";
  store::WatchBatch batch{{"/v/notes/a.md", "/v/notes/b.md"}, false, false};
  auto active_is = [](fs::path path) { return [path]() -> base::Result<fs::path> { return path; }; };
  auto no_registry = []() -> base::Result<fs::path> { return base::fail("corpus lock poisoned"); };
  struct Case {
    const char* what;
    WatcherKind kind;
    std::function<base::Result<fs::path>()> active;
    bool recovers;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"live, still active", WatcherKind::Live, active_is(root), false,
       {"recover /v/notes", "enqueue /v/notes /v/notes/a.md /v/notes/b.md", "emit"}},
      {"live, recovered", WatcherKind::Live, active_is(root), true, {"recover /v/notes"}},
      {"live, switched away", WatcherKind::Live, active_is("/v/other"), false, {"recover /v/notes", "emit"}},
      {"live, registry unavailable", WatcherKind::Live, no_registry, false, {"recover /v/notes", "emit"}},
      {"linked", WatcherKind::Linked, active_is(root), true, {"emit"}},
  };
  for (const Case& c : cases) {
    Calls calls;
    store::report_batch(c.kind, root, calls.services(c.active, c.recovers), batch);
    EXPECT_EQ(calls.lines(), c.expected) << c.what;
  }
  // Callbacks the application has not filled in yet are skipped.
  store::report_batch(WatcherKind::Live, root, {}, batch);
}

class SpawnWatcherTest : public ::testing::Test {
 protected:
  testing_support::TempDir tmp_;
  fs::path root_ = tmp_ / "vault";
};

TEST_F(SpawnWatcherTest, OwnWritesAreDroppedAndABurstIsOneBatchThatBumpsTheGeneration) {
  fs::create_directories(root_);
  auto suppress = store::SuppressSet::create();
  auto fake = std::make_unique<platform::FakeFileEventSource>();
  platform::FakeFileEventSource* source = fake.get();
  Calls calls;
  store::WatcherOptions options;
  options.quiet_window = 150ms;
  auto watcher = store::spawn_watcher(std::move(fake), WatcherKind::Live, root_, suppress,
                                       calls.services([this]() -> base::Result<fs::path> { return root_; }), options);
  ASSERT_TRUE(watcher) << watcher.error();

  // The store's own write: marked before it happens, then reported by the system.
  suppress->mark(root_ / "mine.md");
  const std::uint64_t after_mark = suppress->generation();
  source->emit({{FileEventKind::Modify, {root_ / "mine.md"}, false, {}}});
  // An outside save: three events in quick succession, one of them twice.
  source->emit({{FileEventKind::Create, {root_ / "theirs.md"}, false, {}}});
  source->emit({{FileEventKind::Modify, {root_ / "theirs.md"}, false, {}},
                {FileEventKind::Rename, {root_ / "old.md", root_ / "new.md"}, false, {}}});
  ASSERT_TRUE(calls.wait_for("emit"));
  (*watcher)->stop();

  const std::string r = root_.string();
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"recover " + r,
                                                     "enqueue " + r + " " + r + "/new.md " + r + "/old.md " + r +
                                                         "/theirs.md",
                                                     "emit"}));
  EXPECT_EQ(suppress->generation(), after_mark + 1);
}

TEST_F(SpawnWatcherTest, LostEventsReachTheWindowsAsAChangeOfTheWholeRoot) {
  fs::create_directories(root_);
  auto fake = std::make_unique<platform::FakeFileEventSource>();
  platform::FakeFileEventSource* source = fake.get();
  Calls calls;
  store::WatcherOptions options;
  options.quiet_window = 20ms;
  auto watcher = store::spawn_watcher(std::move(fake), WatcherKind::Linked, root_, store::SuppressSet::create(),
                                       calls.services({}), options);
  ASSERT_TRUE(watcher);
  source->emit({{FileEventKind::Rescan, {root_}, true, {}}});
  ASSERT_TRUE(calls.wait_for("emit"));
}

// One watcher per open root, over fake sources.
class RootWatchersTest : public ::testing::Test {
 protected:
  RootWatchersTest() {
    for (const char* name : {"a", "b", "c"}) fs::create_directories(tmp_ / name);
  }
  store::CorpusStore open(const char* name) {
    auto store = store::CorpusStore::open_adopted(tmp_ / name);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }
  std::unique_ptr<platform::FileEventSource> make_source() {
    auto source = std::make_shared<platform::FakeFileEventSource>();
    if (fail_next_) {
      source->fail_start_with("watch: no more watches");
      fail_next_ = false;
    }
    sources_.push_back(source);
    return std::make_unique<platform::KeptFakeSource>(source);
  }
  platform::FakeFileEventSource* source_for(const fs::path& root) {
    for (auto& source : sources_) {
      if (source->started() && !source->stopped() && source->root() == root) return source.get();
    }
    return nullptr;
  }

  testing_support::TempDir tmp_;
  store::CorpusState state_;
  Calls calls_;
  std::vector<std::shared_ptr<platform::FakeFileEventSource>> sources_;
  bool fail_next_ = false;
  store::RootWatchers watchers_{calls_.services([this] { return state_.default_root_path(); }),
                                 [this] { return make_source(); }, store::WatcherOptions{nullptr, 20ms}};
};

TEST_F(RootWatchersTest, WatchesEveryOpenRootAndFollowsASwitch) {
  ASSERT_TRUE(state_.insert("default", open("a")));
  ASSERT_TRUE(state_.insert("b", open("b")));
  std::ostringstream diagnostics;
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  const fs::path a = fs::canonical(tmp_ / "a"), b = fs::canonical(tmp_ / "b"), c = fs::canonical(tmp_ / "c");
  EXPECT_EQ(watchers_.watched(), (std::vector<store::RootWatchers::Watched>{{"b", b, WatcherKind::Linked},
                                                                             {"default", a, WatcherKind::Live}}));
  EXPECT_EQ(diagnostics.str(), "");

  // A change in the linked root reaches the windows only.
  source_for(b)->emit({{FileEventKind::Modify, {b / "x.md"}, false, {}}});
  ASSERT_TRUE(calls_.wait_for("emit"));
  EXPECT_EQ(calls_.lines(), (std::vector<std::string>{"emit"}));

  // A second call with nothing changed starts and stops nothing.
  const std::size_t started = sources_.size();
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  EXPECT_EQ(sources_.size(), started);

  // "c" becomes the active vault; "a" stays open under a root id of its own.
  platform::FakeFileEventSource* old_live = source_for(a);
  {
    auto guard = state_.lock();
    ASSERT_TRUE(guard);
    auto outgoing = std::move((*guard)->roots.at("default"));
    (*guard)->roots.erase("default");
    (*guard)->roots.emplace("a", std::move(outgoing));
    (*guard)->roots.emplace("default", open("c"));
  }
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  EXPECT_TRUE(old_live->stopped());
  EXPECT_EQ(watchers_.watched(), (std::vector<store::RootWatchers::Watched>{{"a", a, WatcherKind::Linked},
                                                                             {"b", b, WatcherKind::Linked},
                                                                             {"default", c, WatcherKind::Live}}));

  // A root that is closed loses its watcher.
  {
    auto guard = state_.lock();
    (*guard)->roots.erase("b");
  }
  platform::FakeFileEventSource* linked = source_for(b);
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  EXPECT_TRUE(linked->stopped());
  EXPECT_EQ(watchers_.watched().size(), 2u);
}

TEST_F(RootWatchersTest, ARootThatCannotBeWatchedIsReportedAndTriedAgain) {
  ASSERT_TRUE(state_.insert("default", open("a")));
  fail_next_ = true;
  std::ostringstream diagnostics;
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  EXPECT_EQ(diagnostics.str(),
            "velkin: corpus watcher unavailable for root default (watch: no more watches) — external edits won't "
            "auto-refresh\n");
  EXPECT_TRUE(watchers_.watched().empty());
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  EXPECT_EQ(watchers_.watched().size(), 1u);
}

// Start-up watches each root before the registry exists: a watcher adopted
// under its registered root is kept by the next pass, and one kept apart for
// a root that never got registered runs until stop_all.
TEST_F(RootWatchersTest, WatchersStartedBeforeTheRegistryAreKeptByTheNextPass) {
  store::CorpusStore a = open("a");
  const fs::path a_root = a.root();
  std::shared_ptr<store::SuppressSet> a_suppress = a.suppress();
  auto live = watchers_.start(WatcherKind::Live, a_root, a_suppress);
  ASSERT_TRUE(live);
  store::CorpusStore b = open("b");
  auto stray = watchers_.start(WatcherKind::Linked, b.root(), b.suppress());
  ASSERT_TRUE(stray);
  ASSERT_TRUE(state_.insert("default", std::move(a)));
  watchers_.adopt("default", a_root, a_suppress, WatcherKind::Live, std::move(*live));
  watchers_.keep(std::move(*stray));
  ASSERT_EQ(sources_.size(), 2u);

  std::ostringstream diagnostics;
  ASSERT_TRUE(watchers_.watch_open_roots(state_, diagnostics));
  EXPECT_EQ(sources_.size(), 2u);
  EXPECT_EQ(watchers_.watched(), (std::vector<store::RootWatchers::Watched>{{"default", a_root, WatcherKind::Live}}));
  EXPECT_FALSE(sources_[0]->stopped());
  EXPECT_FALSE(sources_[1]->stopped());

  watchers_.stop_all();
  EXPECT_TRUE(sources_[0]->stopped());
  EXPECT_TRUE(sources_[1]->stopped());
}

// The whole chain on the real file system: the store of the active vault,
// its watcher on inotify, and the application's side recorded.
TEST(RootWatchersOnInotify, ReportsOutsideChangesButNotTheStoresOwnWrites) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "vault");
  auto store = store::CorpusStore::open(tmp / "vault", store::RootProfile{});
  ASSERT_TRUE(store) << store.error();
  const fs::path root = store->root();
  std::shared_ptr<store::SuppressSet> suppress = store->suppress();
  testing_support::write_file(root / "Inbox/draft.md", "x");
  testing_support::write_file(root / "Inbox/gone.md", "x");

  store::CorpusState state;
  ASSERT_TRUE(state.insert("default", std::move(*store)));
  Calls calls;
  std::atomic<bool> recover = false;
  store::WatcherServices services = calls.services([&state] { return state.default_root_path(); });
  services.recover_removed_active_vault = [&](const fs::path& folder) {
    if (!recover) return false;
    calls.add("recover " + folder.string());
    return true;
  };
  store::RootWatchers watchers(services, platform::make_inotify_source, store::WatcherOptions{nullptr, 50ms});
  std::ostringstream diagnostics;
  ASSERT_TRUE(watchers.watch_open_roots(state, diagnostics));
  ASSERT_EQ(diagnostics.str(), "");

  const std::uint64_t generation = suppress->generation();
  // The store's own write: marked, then written atomically through a hidden temporary sibling.
  suppress->mark(root / "Inbox/mine.md");
  ASSERT_TRUE(platform::files::write_atomic(root / "Inbox/mine.md", "own", ".velkin-write-"));
  // Outside changes: a write, a rename, a removal, a new nested folder with a note.
  testing_support::write_file(root / "Inbox/outside.md", "theirs");
  fs::rename(root / "Inbox/draft.md", root / "Inbox/renamed.md");
  fs::remove(root / "Inbox/gone.md");
  fs::create_directories(root / "Projects/2026/Q1");
  testing_support::write_file(root / "Projects/2026/Q1/plan.md", "plan");

  for (const char* rel : {"Inbox/outside.md", "Inbox/draft.md", "Inbox/renamed.md", "Inbox/gone.md",
                          "Projects/2026/Q1/plan.md"}) {
    EXPECT_TRUE(calls.wait_for((root / rel).string())) << rel;
  }
  // The watcher records what it enqueues before it emits the batch.
  EXPECT_TRUE(calls.wait_for("emit"));
  EXPECT_FALSE(calls.any_contains("mine.md"));
  EXPECT_FALSE(calls.any_contains(".velkin-write-"));
  EXPECT_GT(suppress->generation(), generation + 1);  // the mark, then at least one batch

  // A later change in the folder made after the watch started is seen too.
  testing_support::write_file(root / "Projects/2026/Q1/later.md", "later");
  EXPECT_TRUE(calls.wait_for((root / "Projects/2026/Q1/later.md").string()));

  // The vault folder itself goes away: recovery takes the batch over.
  recover = true;
  fs::remove_all(root);
  EXPECT_TRUE(calls.wait_for("recover " + root.string()));
  watchers.stop_all();
}

}  // namespace
