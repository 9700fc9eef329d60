// Opening the vault roots at start-up: which roots a run opens, the lines it
// prints for the ones it cannot, the permission, asset scope, watcher, warm-up
// and Main tree of each root, and what a watcher tells the windows.
#include "shell/startup_roots.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/file_events_fake.h"
#include "shell/app_states.h"
#include "shell/setup.h"
#include "shell/startup_desktop.h"
#include "store/main_views.h"
#include "store/notes.h"
#include "store/secret_remote.h"
#include "vault/registry_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::WatcherKind;
using registry_testing::RegistryFolders;
using shell_testing::StartupDesktop;
using vault::TavrinPerms;
using Watched = store::RootWatchers::Watched;

// Every brain gets the same label, because the checks here tell roots apart by id.
vault::ConnectedBrain brain(std::string id, const fs::path& path, TavrinPerms perms) {
  return {std::move(id), "Label", path.string(), std::nullopt, std::nullopt, perms};
}

// Runs start-up on a temporary registry with fake file event sources, so no test depends on real
// notifications from the file system. write() stores a registry, open() runs start-up and returns
// what it printed, and the members can then be asked for the roots, the log and the watchers.
class StartupRootsTest : public ::testing::Test {
 protected:
  StartupRootsTest() {
    services_.enqueue_organizer_changes = [this](const fs::path& root, const std::vector<fs::path>&) {
      desktop_.log("enqueue " + root.string());
    };
  }

  // ASSERT_TRUE leaves only the function it stands in, which has to return void. Keeping it in
  // this helper lets constructors call it too; after a failed write the caller goes on, with the
  // test already marked as failed.
  void write(const vault::CorpusConfig& config) { ASSERT_TRUE(vault::write_corpus_config(dirs_.folders(), config)); }
  // The diagnostics of one start-up.
  std::string open() {
    std::ostringstream err;
    shell::open_startup_roots(desktop_, dirs_.folders(), state_, watchers_, err);
    return err.str();
  }
  std::vector<std::string> root_ids() {
    std::vector<std::string> ids;
    // The guard keeps the state locked while the ids are copied. They come out in the iteration
    // order of `roots`, which the expected lists rely on.
    auto guard = state_.lock();
    for (const auto& [id, store] : (*guard)->roots) ids.push_back(id);
    return ids;
  }
  // Start-up reports resolved paths, so expected values have to be resolved as well, or a
  // temporary folder behind a symbolic link would compare unequal. Throws when the path does not
  // exist.
  fs::path canonical(std::string_view rel) { return fs::canonical(dirs_.path(rel)); }
  // The watchers call this for each event source they need. The fake has two holders: sources_
  // keeps it for the test to inspect, and the KeptFakeSource wrapper is what the watcher owns.
  std::unique_ptr<platform::FileEventSource> make_source() {
    auto source = std::make_shared<platform::FakeFileEventSource>();
    // The failure has to be planted before the source is handed over, since the watcher starts it
    // from then on.
    if (watch_fails_) source->fail_start_with("watch: no more watches");
    sources_.push_back(source);
    return std::make_unique<platform::KeptFakeSource>(source);
  }

  RegistryFolders dirs_;
  StartupDesktop desktop_;
  store::CorpusState state_;
  std::vector<std::shared_ptr<platform::FakeFileEventSource>> sources_;
  bool watch_fails_ = false;
  shell::SetupServices services_;
  // Declared last so that it is destroyed first: its services work on desktop_, and its factory
  // reaches sources_ and watch_fails_ through `this`. Declared earlier, running watchers could
  // outlive the members they use.
  store::RootWatchers watchers_{shell::startup_watcher_services(desktop_, services_), [this] { return make_source(); },
                                 store::WatcherOptions{nullptr, 20ms}};
};

TEST_F(StartupRootsTest, WithoutAnyVaultSetUpNothingIsOpened) {
  // A missing registry is an ordinary first run and not an error, so nothing is printed and no
  // event source is even asked for.
  EXPECT_EQ(open(), "");
  EXPECT_TRUE(root_ids().empty());
  EXPECT_TRUE(desktop_.lines().empty());
  EXPECT_TRUE(sources_.empty());
  EXPECT_TRUE(fs::is_empty(dirs_.config()));  // no registry written either
}

TEST_F(StartupRootsTest, DemoModeOpensOnlyTheDemoVault) {
  vault::CorpusConfig c;
  c.corpus.abs_path = dirs_.make_folder("Notes/velkin").string();
  c.folders = {{"linked", "Linked", dirs_.make_folder("linked").string(), true}};
  write(c);
  // An empty demo.on in the config folder is enough to switch the mode on.
  dirs_.write_config_file("demo.on", "");

  EXPECT_EQ(open(), "");
  // canonical() throws for a missing path, so the demo folder has to exist once start-up has run.
  // It takes the id `default` in place of the registered Notes/velkin, and the linked folder is
  // left out altogether.
  const fs::path demo = canonical("Notes/tavrin-demo");
  EXPECT_EQ(root_ids(), std::vector<std::string>{"default"});
  EXPECT_EQ(desktop_.lines(), std::vector<std::string>{"asset " + demo.string()});
  EXPECT_EQ(watchers_.watched(), (std::vector<Watched>{{"default", demo, WatcherKind::Live}}));
}

// A registry with something of every kind: the vault, a read-only connected
// vault, a connected vault whose marker is gone, a linked folder that was
// deleted, and two linked folders under one id.
class RegisteredRootsTest : public StartupRootsTest {
 protected:
  // gtest builds a new fixture for each test, so every test sees the outcome of its own single
  // start-up and may change the roots freely.
  RegisteredRootsTest() {
    vault::CorpusConfig c;
    c.corpus.abs_path = dirs_.make_folder("Notes/velkin").string();
    fs::path lab = dirs_.make_vault("lab", "qv_lab");
    fs::create_directories(lab / "wiki/_inbox");
    // The one note in lab, which the read-only test counts.
    testing_support::write_file(lab / "wiki/_inbox/idea.md", "# Idea\n");
    // Made with make_folder and not make_vault, `unmarked` is a plain folder without a marker.
    c.brains = {brain("lab", lab, TavrinPerms::ReadOnly),
                brain("unmarked", dirs_.make_folder("unmarked"), TavrinPerms::ChatsInbox)};
    testing_support::write_file(dirs_.make_folder("papers/Reading") / "paper.md", "# Paper\n");
    // `gone` is named here but not created, so resolving its path fails.
    c.folders = {{"gone", "Gone", dirs_.path("gone").string(), true},
                 {"papers", "Papers", dirs_.path("papers").string(), true},
                 {"papers", "Papers again", dirs_.make_folder("papers-copy").string(), true}};
    write(c);
    diagnostics_ = open();
  }
  std::string diagnostics_;
};

TEST_F(RegisteredRootsTest, OpensWhatItCanAndReportsTheRest) {
  // Two lines and no more: the deleted folder and the second `papers`. The connected vault without
  // a marker is passed over in silence, and it is absent from the ids below as well.
  EXPECT_EQ(diagnostics_, "velkin: corpus root gone unavailable (canonicalize " + dirs_.path("gone").string() +
                              ": No such file or directory) — its file commands disabled\n"
                              "velkin: corpus root papers disabled (duplicate corpus root id: papers)\n");
  EXPECT_EQ(root_ids(), (std::vector<std::string>{"default", "lab", "papers"}));
  // The store's own root tells which of the two folders won the id, which the list of ids cannot
  // show.
  auto papers =
      state_.with_root("papers", [](store::CorpusStore& store) -> base::Result<fs::path> { return store.root(); });
  EXPECT_EQ(papers, canonical("papers"));  // the first of the two

  // Every root that opened is readable by the web view, the refused duplicate too.
  EXPECT_EQ(desktop_.lines(),
            (std::vector<std::string>{"asset " + canonical("Notes/velkin").string(),
                                      "asset " + canonical("lab").string(), "asset " + canonical("papers").string(),
                                      "asset " + canonical("papers-copy").string()}));
  // ... and watched; the duplicate's watcher runs apart from the registered roots'.
  EXPECT_EQ(watchers_.watched(), (std::vector<Watched>{{"default", canonical("Notes/velkin"), WatcherKind::Live},
                                                       {"lab", canonical("lab"), WatcherKind::Linked},
                                                       {"papers", canonical("papers"), WatcherKind::Linked}}));
  // Four sources stand against three entries in watched(): the duplicate's folder has a running
  // source too, but no entry of its own.
  EXPECT_EQ(sources_.size(), 4u);
  for (const auto& source : sources_) EXPECT_TRUE(source->started() && !source->stopped());
}

TEST_F(RegisteredRootsTest, AReadOnlyConnectedVaultIsReadButNeverWritten) {
  // Reading goes through the same store that refuses to write. The single note is idea.md from
  // wiki/_inbox.
  auto listed = state_.with_root("lab", [](store::CorpusStore& store) -> base::Result<std::size_t> {
    auto listing = store.list();
    if (!listing) return base::fail(listing.error());
    return listing->notes().size();
  });
  EXPECT_EQ(listed, 1u);
  // The same write is tried on two roots. As it succeeds on `default`, the refusal on `lab` comes
  // from the permission and not from the operation itself.
  auto write = [&](std::string_view root) {
    return state_.with_root(root, [](store::CorpusStore& store) -> base::Status {
      auto folder = store.notes().create_folder("Drafts", std::nullopt);
      if (!folder) return base::fail(folder.error());
      return {};
    });
  };
  EXPECT_EQ(write("lab"), base::Status(base::fail(std::string(store::kReadOnlyRefusal))));
  EXPECT_TRUE(write("default"));
}

TEST_F(RegisteredRootsTest, AnAdoptedFolderGetsAMainTreeAPreparedVaultDoesNot) {
  // `papers` held just the folder Reading with one note before start-up, so finding that name in
  // main.json shows that the existing folders were taken over into the Main tree.
  std::string main = testing_support::read_file(dirs_.path("papers/.velkin/main.json"));
  EXPECT_NE(main.find("Reading"), std::string::npos) << main;
  EXPECT_FALSE(fs::exists(dirs_.path("Notes/velkin/.velkin/main.json")));
}

TEST_F(StartupRootsTest, ARootThatCannotBeWatchedOrMirroredStillOpens) {
  vault::CorpusConfig c;
  c.corpus.abs_path = dirs_.make_folder("Notes/velkin").string();
  // A linked folder that shares its id with a read-only connected vault whose
  // marker is gone takes that permission, so its Main tree cannot be written.
  c.brains = {brain("shared", dirs_.make_folder("old-vault"), TavrinPerms::ReadOnly)};
  c.folders = {{"shared", "Shared", dirs_.make_folder("shared").string(), true}};
  write(c);
  // make_source() reads this flag while start-up is setting up the watchers, so it has to be set
  // before open().
  watch_fails_ = true;

  // Each root first gets its watcher line, then the refused Main tree follows. These are warnings:
  // both ids are still registered below, though nothing is watched.
  EXPECT_EQ(open(),
            "velkin: corpus watcher unavailable for root default (watch: no more watches) — external edits won't "
            "auto-refresh\n"
            "velkin: corpus watcher unavailable for root shared (watch: no more watches) — external edits won't "
            "auto-refresh\n"
            "velkin: could not mirror adopted vault shared into Main (" +
                std::string(store::kReadOnlyRefusal) + ")\n");
  EXPECT_EQ(root_ids(), (std::vector<std::string>{"default", "shared"}));
  EXPECT_TRUE(watchers_.watched().empty());
}

// A watcher started before the registry is published still tells the
// windows that exist, but hands nothing to the organizer; once published, it
// does both.
TEST(StartupRootWatcher, ReportsToTheWindowsThatExistBeforeAndAfterTheRegistryIsPublished) {
  RegistryFolders dirs;
  vault::CorpusConfig c;
  c.corpus.abs_path = dirs.make_folder("Notes/velkin").string();
  ASSERT_TRUE(vault::write_corpus_config(dirs.folders(), c));
  // Both windows exist, yet the expected log has event lines for main alone, so `quick` is not
  // told about corpus changes.
  StartupDesktop desktop({"main", "quick"});
  shell::SetupServices services;
  services.enqueue_organizer_changes = [&desktop](const fs::path&, const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) desktop.log("enqueue " + path.filename().string());
  };
  auto source = std::make_shared<platform::FakeFileEventSource>();
  // The factory hands out the same fake at each call, which works because this registry has a
  // single root.
  store::RootWatchers watchers(
      shell::startup_watcher_services(desktop, services),
      [source] { return std::make_unique<platform::KeptFakeSource>(source); },
      store::WatcherOptions{nullptr, 20ms});
  // Shared here, while the fixture holds it by value, because install_vault_registry is given the
  // state as a shared_ptr.
  auto roots = std::make_shared<store::CorpusState>();
  std::ostringstream err;
  shell::open_startup_roots(desktop, dirs.folders(), *roots, watchers, err);
  ASSERT_EQ(err.str(), "");
  const fs::path vault = fs::canonical(dirs.path("Notes/velkin"));
  const std::string changed = "event main velkin:corpus-changed null";

  // The root is open by now, but `roots` is not yet in desktop.states(), so this batch yields an
  // event and no enqueue line.
  source->emit({{platform::FileEventKind::Create, {vault / "first.md"}, false, {}}});
  // The first batch has to be reported before the registry is published. Without this wait,
  // first.md could still be pending then and reach the organizer as well.
  ASSERT_TRUE(desktop.wait_for(changed));
  ASSERT_TRUE(shell::install_vault_registry(desktop.states(), roots));
  source->emit({{platform::FileEventKind::Create, {vault / "second.md"}, false, {}}});
  // `changed` is in the log already and could not tell the second batch from the first, so the
  // wait is for the enqueue line. The second event comes after that line and may still be on its
  // way.
  ASSERT_TRUE(desktop.wait_for("enqueue second.md"));
  watchers.stop_all();  // lets the batch that is being reported finish

  const std::vector<std::string> lines = desktop.lines();
  // The first line is left out: it is the asset line from opening the vault.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{changed, "enqueue second.md", changed}));
}

TEST(StartupWarmup, WalksBehindStartUpAndWhatWouldLeaveWaitsForTheSecureNotes) {
  RegistryFolders dirs;
  vault::CorpusConfig c;
  c.corpus.abs_path = dirs.make_folder("Notes/velkin").string();
  ASSERT_TRUE(vault::write_corpus_config(dirs.folders(), c));
  // The front matter marks the note as secure. The question asked below repeats its sentence
  // inside a longer one, so the match has to work on a part of the text.
  testing_support::write_file(dirs.path("Notes/velkin/vault.md"),
                              "---\nid: 01SAFE\nsecure: true\n---\nthe quiet harbour keeps seven lanterns lit\n");
  StartupDesktop desktop({"main"});
  shell::SetupServices services;
  store::RootWatchers watchers(
      shell::startup_watcher_services(desktop, services),
      [] { return std::make_unique<platform::FakeFileEventSource>(); }, store::WatcherOptions{nullptr, 20ms});
  auto roots = std::make_shared<store::CorpusState>();
  std::ostringstream err;
  shell::open_startup_roots(desktop, dirs.folders(), *roots, watchers, err);
  {
    // The block ends the warm-up object, which was given `err`, before `err` is read.
    shell::StartupWarmup warmup(roots, err);
    // Asked at once: the answer waits for the walk that reads the secure note.
    EXPECT_TRUE(store::secret::blocked_for_remote("did you know the quiet harbour keeps seven lanterns lit?"));
  }
  EXPECT_EQ(err.str(), "");
  // The test itself does not list the root, so a cache that is present shows that something else
  // walked it.
  auto walked = roots->with_root("default", [](store::CorpusStore& store) -> base::Result<bool> {
    return store.cache() != nullptr;
  });
  EXPECT_EQ(walked, true);
  // `roots` and `err` are declared after `watchers` and so destroyed before it. Stopping here
  // keeps a watcher from running on beyond them.
  watchers.stop_all();
}

}  // namespace
