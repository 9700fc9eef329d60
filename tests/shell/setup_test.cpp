// The start-up setup: its steps in order as seen by recording seams, the
// drop diagnostics switch, the global-shortcut lines, the failures that end
// it, and an outside edit reaching the windows through the whole wiring, also
// after the active vault's folder went away and came back.
#include "shell/setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "platform/file_events_fake.h"
#include "shell/startup_desktop.h"
#include "shell/vault_host.h"
#include "store/corpus_state.h"
#include "vault/registry_file_fixture.h"
#include "vault/vault_locations.h"
#include "vault/vault_recovery.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using registry_testing::RegistryFolders;
using shell_testing::StartupDesktop;

// Every seam filled in, each writing what it was asked into the desktop's log.
shell::SetupServices recording_services(StartupDesktop& desktop) {
  // Looks for the corpus state at the moment a seam is called, not when it is built. The suffix in
  // a log line therefore tells whether that step ran before or after the roots were published.
  auto published = [&desktop] { return desktop.states().find<store::CorpusState>() ? " (roots published)" : ""; };
  // The seams keep a reference to the desktop, so it has to outlive the services and whatever
  // setup keeps of them.
  shell::SetupServices s;
  s.dump_drop_targets = [&desktop](shell::Desktop&) { desktop.log("drop targets"); };
  s.set_accessory_activation_policy = [&desktop](shell::Desktop&) { desktop.log("accessory policy"); };
  s.register_brief_supervisor = [&desktop](commands::StateRegistry&) { desktop.log("brief supervisor"); };
  s.create_organizer_handle = [&desktop, published] { desktop.log(std::string("organizer handle") + published()); };
  s.install_compute_listener = [&desktop, published](shell::Desktop&) {
    desktop.log(std::string("compute listener") + published());
  };
  s.register_organizer_state = [&desktop](commands::StateRegistry&) { desktop.log("organizer state"); };
  s.spawn_organizer = [&desktop](shell::Desktop&) { desktop.log("organizer worker"); };
  s.handle_deep_link = [&desktop](shell::Desktop&, std::string_view url) { desktop.log("link " + std::string(url)); };
  // The callback is dropped here; a test that wants to deliver links later replaces this seam and
  // keeps it.
  s.subscribe_deep_links = [&desktop](auto) { desktop.log("link subscription"); };
  s.launch_deep_links = [] { return std::vector<std::string>{"velkin://launch"}; };
  s.register_global_shortcut = [&desktop](std::string_view accelerator) -> base::Status {
    desktop.log("shortcut " + std::string(accelerator));
    return {};
  };
  s.clear_shortcut_slot = [&desktop](std::string_view action) { desktop.log("cleared " + std::string(action)); };
  s.install_tray_icon = [&desktop](shell::Desktop&) -> base::Status {
    desktop.log("tray");
    return {};
  };
  s.install_app_menu = [&desktop](shell::Desktop&) -> base::Status {
    desktop.log("menu");
    return {};
  };
  return s;
}

// Holds the folders, environment and log that one setup run needs. The environment's functions
// capture the fixture and look at its members when called, so a test may still change variables,
// seams and watch options up to the call of setup().
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    environment_.folders = dirs_.folders();
    // Variables come from the map alone, so the environment of the process running the tests has
    // no influence. A name not in the map is reported as unset, which is different from an empty
    // value.
    environment_.getenv = [this](std::string_view name) -> std::optional<std::string> {
      auto found = env_.find(std::string(name));
      if (found == env_.end()) return std::nullopt;
      return found->second;
    };
    // By default the event source is a fake, so edits on disk cause no events. The two tests of
    // the whole chain put the inotify source here before calling setup().
    environment_.watch_source = [] { return std::make_unique<platform::FakeFileEventSource>(); };
    environment_.watcher_options.quiet_window = 20ms;
    // Logs that a bookmark was tried and then always fails, so the tests can see the attempt and
    // that setup carries on after it.
    environment_.resolve_bookmark = [this](std::string_view bookmark) -> base::Result<platform::ResolvedBookmark> {
      desktop_.log("follow bookmark " + std::string(bookmark));
      return base::fail("no such bookmark");
    };
  }
  // The desktop is a parameter so that a test can run setup several times, each on a fresh
  // desktop, against the same folders and diagnostics stream.
  base::Status setup(StartupDesktop& desktop, const shell::SetupServices& services) {
    return shell::setup_hook(desktop, services, environment_, diagnostics_);
  }
  // Makes the vault's folder and names it in the configuration. The canonical path is returned
  // because setup is expected to report the vault that way, and a temporary folder may be reached
  // through a symbolic link. canonical() needs an existing path, so the folder is made first.
  fs::path register_vault() {
    vault::CorpusConfig c;
    c.corpus.abs_path = dirs_.make_folder("Notes/velkin").string();
    EXPECT_TRUE(vault::write_corpus_config(dirs_.folders(), c));
    return fs::canonical(c.corpus.abs_path);
  }
  // Lists the ids of the opened roots under the registry's lock. A registry that was never
  // published gives "(no registry)", so it cannot be mistaken for one that is published but empty.
  std::vector<std::string> root_ids(StartupDesktop& desktop) {
    std::vector<std::string> ids;
    auto roots = desktop.states().find<store::CorpusState>();
    if (!roots) return {"(no registry)"};
    auto guard = roots->lock();
    for (const auto& [id, store] : (*guard)->roots) ids.push_back(id);
    return ids;
  }

  RegistryFolders dirs_;
  std::map<std::string, std::string> env_;
  shell::SetupEnvironment environment_;
  std::ostringstream diagnostics_;
  // Declared last and so destroyed first: the watchers kept in its states go while the folders,
  // the environment and the diagnostics stream still exist.
  StartupDesktop desktop_;
};

TEST_F(SetupTest, RunsItsStepsInOrder) {
  const fs::path vault = register_vault();
  vault::location::VaultLocationRegistry locations;
  // A second location whose path does not exist and which carries a bookmark, so setup has a
  // reason to follow that bookmark. It cannot be resolved, and setup must go on without it.
  locations.locations = {{"qv_moved", "/nowhere", "bookmark-1"}};
  ASSERT_TRUE(vault::location::write_registry(dirs_.folders(), locations));
  env_["VELKIN_DEBUG_DROPS"] = "1";
  shell::SetupServices services = recording_services(desktop_);
  std::function<void(const std::vector<std::string>&)> on_links;
  // Replaces the recording seam before setup runs and keeps the callback, so that the test can
  // later play the part of the system handing over links.
  services.subscribe_deep_links = [&](auto callback) {
    desktop_.log("link subscription");
    on_links = std::move(callback);
  };

  ASSERT_TRUE(setup(desktop_, services));
  EXPECT_EQ(diagnostics_.str(), "");
  // The order carries meaning. The organizer handle has no "(roots published)" because it is made
  // before the roots are, while the compute listener has it because it comes after. The launch
  // link follows the subscription, and the tray and menu come after all five shortcuts.
  EXPECT_EQ(desktop_.lines(), (std::vector<std::string>{
                                  "drop targets",
                                  "accessory policy",
                                  "follow bookmark bookmark-1",
                                  "brief supervisor",
                                  "organizer handle",
                                  "asset " + vault.string(),
                                  "compute listener (roots published)",
                                  "organizer state",
                                  "organizer worker",
                                  "link subscription",
                                  "link velkin://launch",
                                  "shortcut Alt+Space",
                                  "shortcut Alt+C",
                                  "shortcut Alt+Q",
                                  "shortcut Alt+A",
                                  "shortcut Alt+F",
                                  "tray",
                                  "menu",
                              }));
  // The location that could not be found adds neither a root nor a watcher: only the registered
  // vault is opened, under the id "default".
  EXPECT_EQ(root_ids(desktop_), std::vector<std::string>{"default"});
  auto watchers = desktop_.states().find<store::RootWatchers>();
  ASSERT_TRUE(watchers);
  EXPECT_EQ(watchers->watched().size(), 1u);

  // Links handed to the running application later, each in order.
  ASSERT_TRUE(on_links);
  // Setup has already returned, so the callback has to work on its own from here. Both links are
  // expected as the last two log lines, in the order given.
  on_links({"velkin://a", "velkin://b"});
  const std::vector<std::string> lines = desktop_.lines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"link velkin://a", "link velkin://b"}));
}

TEST_F(SetupTest, WithNothingBuiltInItStillOpensTheRootsAndSucceeds) {
  const fs::path vault = register_vault();
  // No seam is filled in at all, and each empty one has to be skipped without a call or a
  // complaint. The one line left in the log comes from the vault being opened.
  ASSERT_TRUE(setup(desktop_, shell::SetupServices{}));
  EXPECT_EQ(diagnostics_.str(), "");
  EXPECT_EQ(desktop_.lines(), std::vector<std::string>{"asset " + vault.string()});
  EXPECT_EQ(root_ids(desktop_), std::vector<std::string>{"default"});
}

TEST_F(SetupTest, DropDiagnosticsOnlyForExactlyOneWithAMainWindow) {
  struct Case {
    std::optional<std::string> value;
    bool main_window;
    bool dumps;
  };
  // Only "1" together with a main window dumps the targets. "true" is not accepted as a switch,
  // and "1" does nothing if only chat exists.
  for (const Case& c :
       std::vector<Case>{{"1", true, true}, {"true", true, false}, {std::nullopt, true, false}, {"1", false, false}}) {
    // The fixture is shared by the four cases, so the variable of the previous one has to go
    // before the unset case can mean anything. The log starts empty through a new desktop.
    env_.clear();
    if (c.value) env_["VELKIN_DEBUG_DROPS"] = *c.value;
    StartupDesktop desktop(c.main_window ? std::set<std::string, std::less<>>{"main", "chat"}
                                         : std::set<std::string, std::less<>>{"chat"});
    ASSERT_TRUE(setup(desktop, recording_services(desktop)));
    const std::vector<std::string> lines = desktop.lines();
    // Counting instead of searching also shows that the targets are not dumped twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "drop targets"), c.dumps ? 1 : 0)
        << c.value.value_or("(unset)") << " " << c.main_window;
    // A first run without any vault: an empty registry, and the organizer starts anyway.
    EXPECT_EQ(root_ids(desktop), std::vector<std::string>{});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "organizer worker"), lines.end());
  }
}

TEST_F(SetupTest, AShortcutThatCannotBeRegisteredIsReportedAndItsSlotCleared) {
  shell::SetupServices services = recording_services(desktop_);
  // One shortcut fails in the middle and one at the end, which shows that a failure stops neither
  // the remaining shortcuts nor the steps after them.
  services.register_global_shortcut = [this](std::string_view accelerator) -> base::Status {
    desktop_.log("shortcut " + std::string(accelerator));
    if (accelerator == "Alt+C" || accelerator == "Alt+F") return base::fail("taken by another application");
    return {};
  };
  ASSERT_TRUE(setup(desktop_, services));
  EXPECT_EQ(diagnostics_.str(),
            "velkin: global shortcut Alt+C unavailable (taken by another application) — rebind it in Settings\n"
            "velkin: global shortcut Alt+F unavailable (taken by another application) — rebind it in Settings\n");
  const std::vector<std::string> lines = desktop_.lines();
  auto first = std::find(lines.begin(), lines.end(), "shortcut Alt+Space");
  ASSERT_NE(first, lines.end());
  // Compares everything from the first shortcut to the end. Each slot is cleared straight after
  // its own shortcut failed and before the next is tried: Alt+C clears capture.summon, Alt+F
  // clears palette.summon. The shortcuts that worked keep theirs.
  EXPECT_EQ(
      std::vector<std::string>(first, lines.end()),
      (std::vector<std::string>{"shortcut Alt+Space", "shortcut Alt+C", "cleared capture.summon", "shortcut Alt+Q",
                                "shortcut Alt+A", "shortcut Alt+F", "cleared palette.summon", "tray", "menu"}));
}

TEST_F(SetupTest, ATrayOrMenuFailureEndsTheSetup) {
  // `tail` holds the last two log lines expected. In the tray case "tray" is the very last, so the
  // menu was not tried any more.
  struct Case {
    const char* what;
    bool tray_fails;
    std::string error;
    std::vector<std::string> tail;
  };
  for (const Case& c : std::vector<Case>{
           {"tray", true, "could not create the tray icon", {"shortcut Alt+F", "tray"}},
           {"menu", false, "the system Quit menu changed; refusing an unsafe unflushed Quit", {"tray", "menu"}}}) {
    StartupDesktop desktop;
    shell::SetupServices services = recording_services(desktop);
    services.install_tray_icon = [&desktop, &c](shell::Desktop&) -> base::Status {
      desktop.log("tray");
      if (c.tray_fails) return base::fail(c.error);
      return {};
    };
    // Fails in both cases without a switch of its own, since the tray case ends before reaching
    // it.
    services.install_app_menu = [&desktop, &c](shell::Desktop&) -> base::Status {
      desktop.log("menu");
      return base::fail(c.error);
    };
    // The error has to come out of setup word for word, with nothing put in front of it.
    EXPECT_EQ(setup(desktop, services), base::Status(base::fail(c.error))) << c.what;
    const std::vector<std::string> lines = desktop.lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.tail) << c.what;
  }
}

// The whole chain on the real file system: an outside edit in an opened root
// reaches the windows that exist and the organizer's queue.
TEST_F(SetupTest, AnOutsideEditReachesTheWindowsAndTheOrganizer) {
  const fs::path vault = register_vault();
  environment_.watch_source = platform::make_inotify_source;
  environment_.watcher_options.quiet_window = 50ms;
  // chat is left out on purpose, for the check at the end that nothing is sent to a window that
  // does not exist.
  StartupDesktop desktop({"main", "capture"});
  shell::SetupServices services;
  services.enqueue_organizer_changes = [&desktop](const fs::path& root, const std::vector<fs::path>& paths) {
    // Logs the path relative to the root, so the expected line does not depend on where the
    // temporary folder lies. The root itself would appear as ".".
    for (const fs::path& path : paths) desktop.log("enqueue " + path.lexically_relative(root).string());
  };
  ASSERT_TRUE(setup(desktop, services));

  testing_support::write_file(vault / "Inbox/outside.md", "# Outside\n");
  // The edit travels through the watcher's own time, so both lines are waited for. Which of the
  // two comes first is not checked.
  EXPECT_TRUE(desktop.wait_for("enqueue Inbox/outside.md"));
  EXPECT_TRUE(desktop.wait_for("event main velkin:corpus-changed null"));
  // Stops the watchers before the log is read for the last time, while the desktop their callbacks
  // write to still exists.
  desktop.states().find<store::RootWatchers>()->stop_all();
  for (const std::string& line : desktop.lines()) EXPECT_EQ(line.find("event chat"), std::string::npos) << line;
}

// The active vault's folder goes away and comes back while the application
// runs, deleted and made again or moved away and back: the windows are told
// the vault changed when it went, and once it is back the returning folder
// and the outside edits made in it reach them and the organizer again.
TEST_F(SetupTest, TheActiveVaultsFolderGoesAndComesBack) {
  // Both functions get the vault and the spare path; the deleting pair ignores the second. After
  // deletion only an empty Inbox is made again, whereas moving back returns the very same folder.
  struct Case {
    const char* name;
    std::function<void(const fs::path& vault, const fs::path& aside)> remove, restore;
  };
  const std::vector<Case> cases{
      {"deleted, then made again", [](const fs::path& vault, const fs::path&) { fs::remove_all(vault); },
       [](const fs::path& vault, const fs::path&) { fs::create_directories(vault / "Inbox"); }},
      {"moved away, then moved back", [](const fs::path& vault, const fs::path& aside) { fs::rename(vault, aside); },
       [](const fs::path& vault, const fs::path& aside) { fs::rename(aside, vault); }},
  };
  // The canonical path is taken once, while the folder exists, and used for both cases. The
  // configuration keeps naming it even while the folder is gone.
  const fs::path vault = register_vault();
  // A sibling of the vault: outside the watched root, and under the same parent so that a plain
  // rename can move the folder there and back.
  const fs::path aside = vault.parent_path() / "velkin-aside";
  environment_.watch_source = platform::make_inotify_source;
  environment_.watcher_options.quiet_window = 50ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in each round, because the previous one ends by deleting the vault. Setup has to find
    // the folder in place.
    fs::create_directories(vault / "Inbox");
    StartupDesktop desktop({"main", "capture"});
    auto host = shell::make_vault_host(desktop, dirs_.folders());
    shell::SetupServices services;
    // Connects the removal to the real recovery, working on this round's desktop through the host.
    // The seam has to be filled before setup() runs.
    services.recover_removed_active_vault = [host](const fs::path& root) {
      return vault::recover_removed_active_vault(*host, root);
    };
    services.enqueue_organizer_changes = [&desktop](const fs::path& root, const std::vector<fs::path>& paths) {
      for (const fs::path& path : paths) desktop.log("enqueue " + path.lexically_relative(root).string());
    };
    ASSERT_TRUE(setup(desktop, services));

    c.remove(vault, aside);
    // Waiting here also keeps the two halves apart: the folder is not restored before its removal
    // has been noticed and announced.
    ASSERT_TRUE(desktop.wait_for("event * velkin:vault-changed null"));
    // The removal's batch is not announced as a change of the vault's notes.
    EXPECT_FALSE(desktop.wait_for("event main velkin:corpus-changed null", 0ms));

    c.restore(vault, aside);
    EXPECT_TRUE(desktop.wait_for("event main velkin:corpus-changed null"));
    // "." is the root relative to itself, so the returning folder as a whole is queued for the
    // organizer.
    EXPECT_TRUE(desktop.wait_for("enqueue ."));
    // A new edit below Inbox shows that the restored tree is being watched again, also in the case
    // where the folder is a new one and not the one first watched.
    testing_support::write_file(vault / "Inbox/back.md", "# Back\n");
    EXPECT_TRUE(desktop.wait_for("enqueue Inbox/back.md"));
    // The watchers stop before the vault is deleted, so that the clean-up is not taken for another
    // removal and recovered from.
    desktop.states().find<store::RootWatchers>()->stop_all();
    fs::remove_all(vault);
  }
}

}  // namespace
