/*
 * Checks which folder is taken as the active vault and how the demo vault is seeded, refreshed and
 * protected. Every test works in its own RegistryFolders: record_vault registers a vault path, a
 * "demo.on" entry in the config folder turns demo mode on, and the results are read back from
 * disk. The expected seed files come from vault::demo_vault_files(), with a few texts also spelled
 * out here so that a change to the seed is noticed.
 */
#include "vault/active_vault.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "base/strict_json.h"
#include "support/faulty_file_system.h"
#include "vault/registry_file_fixture.h"
#include "vault/vault_marker.h"

namespace {

namespace fs = std::filesystem;
using registry_testing::RegistryFolders;

// ASSERT_TRUE returns from this helper only: a failed write is reported, but the calling test
// carries on.
void record_vault(RegistryFolders& dirs, const fs::path& vault) {
  vault::CorpusConfig config;
  config.corpus.abs_path = vault.string();
  ASSERT_TRUE(vault::write_corpus_config(dirs.folders(), config));
}

TEST(ActiveVault, DefaultVaultFolder) {
  RegistryFolders dirs;
  EXPECT_EQ(vault::default_vault_path(dirs.folders()), dirs.home() / "Documents/velkin");
  // With no home folder known the path is relative to the current folder.
  EXPECT_EQ(vault::default_vault_path(vault::AppFolders{}).string(), "./Documents/velkin");
  // Asking for the path must not create it.
  EXPECT_FALSE(fs::exists(dirs.home() / "Documents"));
}

TEST(ActiveVault, DemoModeIsTheMarkersExistence) {
  RegistryFolders dirs;
  EXPECT_FALSE(vault::demo_mode_enabled(dirs.folders()));
  fs::create_directory(dirs.config() / "demo.on");  // even a folder counts
  EXPECT_TRUE(vault::demo_mode_enabled(dirs.folders()));
  EXPECT_EQ(vault::demo_marker_path(dirs.folders()), dirs.config() / "demo.on");
  // The marker still exists, but without a config folder there is nowhere to look for it, so demo
  // mode is off.
  EXPECT_FALSE(vault::demo_mode_enabled(vault::AppFolders{std::nullopt, dirs.home()}));
  EXPECT_FALSE(vault::demo_marker_path(vault::AppFolders{}));
}

TEST(ActiveVault, SeedsTheDemoVaultBesideTheRegisteredVault) {
  RegistryFolders dirs;
  record_vault(dirs, dirs.path("Notes/velkin"));  // need not exist
  auto demo = vault::seed_demo_vault(dirs.folders());
  ASSERT_TRUE(demo);
  EXPECT_EQ(*demo, dirs.path("Notes/tavrin-demo"));

  for (const vault::DemoFile& file : vault::demo_vault_files()) {
    EXPECT_EQ(testing_support::read_file(*demo / file.path), file.text) << file.path;
  }
  // A fixed count, since the loop above would also pass over a list that had lost entries.
  EXPECT_EQ(vault::demo_vault_files().size(), 11u);
  EXPECT_EQ(testing_support::read_file(*demo / ".velkin/demo-seed-version"), "3");
  EXPECT_EQ(testing_support::read_file(*demo / "tavrin.json"),
            "{\n"
            "  \"id\": \"qv_velkindemo0000000000000001\",\n"
            "  \"contract\": \"3.7\",\n"
            "  \"createdAt\": \"2026-07-01T09:00:00Z\",\n"
            "  \"demo\": true,\n"
            "  \"apps\": {\"velkin\": {\"role\": \"notes\", \"connectedAt\": \"2026-07-01T09:00:00Z\"}}\n"
            "}\n");
  EXPECT_TRUE(vault::inspect::is_tavrin_vault(*demo));
  auto main = base::parse_strict(testing_support::read_file(*demo / ".velkin/main.json"));
  ASSERT_TRUE(main);
  // Compared as parsed JSON, so only the content matters, while tavrin.json above is held to its
  // exact bytes.
  EXPECT_EQ(*main, base::Json::parse(R"({"version": 1, "tree": [{"note": "demo-welcome"}, {"note": "demo-brain"},
      {"note": "demo-ideas"}, {"folder": "Reading", "children": [{"note": "demo-reading"}]}]})"));
  EXPECT_TRUE(testing_support::read_file(*demo / "wiki/guides/welcome-to-velkin.md")
                  .starts_with("---\nid: demo-welcome\ncreated: 2026-07-01\nupdated: 2026-07-07\npinned: true\n"));
}

// Walks one demo vault through three states: current, with a version file that does not match, and
// without its contract marker. Only the last two restore the edited inbox.
TEST(ActiveVault, DemoVaultIsSeededAgainOnlyWhenOutdated) {
  RegistryFolders dirs;
  record_vault(dirs, dirs.path("Notes/velkin"));
  fs::path demo = *vault::seed_demo_vault(dirs.folders());
  fs::path inbox = demo / "inbox.md";

  // Current: left alone, user files and edits included.
  testing_support::write_file(inbox, "edited");
  // A file that is not part of the seed, to show that seeding again overwrites seed files without
  // clearing the folder.
  testing_support::write_file(demo / "mine.md", "mine");
  EXPECT_EQ(vault::seed_demo_vault(dirs.folders()), demo);
  EXPECT_EQ(testing_support::read_file(inbox), "edited");

  // "3" and a newline is not "3": seeded again; the user's own file stays.
  testing_support::write_file(demo / ".velkin/demo-seed-version", "3\n");
  EXPECT_EQ(vault::seed_demo_vault(dirs.folders()), demo);
  EXPECT_EQ(testing_support::read_file(inbox), "# Inbox\n\n_Captured, not yet filed. (demo)_\n");
  EXPECT_EQ(testing_support::read_file(demo / ".velkin/demo-seed-version"), "3");
  EXPECT_EQ(testing_support::read_file(demo / "mine.md"), "mine");

  // A lost contract marker also seeds again.
  testing_support::write_file(inbox, "edited");
  // The version file still says "3" here, so the missing marker alone must cause the new seed.
  fs::remove(demo / "tavrin.json");
  vault::seed_demo_vault(dirs.folders());
  EXPECT_TRUE(vault::inspect::is_tavrin_vault(demo));
  EXPECT_EQ(testing_support::read_file(inbox), "# Inbox\n\n_Captured, not yet filed. (demo)_\n");
}

TEST(ActiveVault, DemoVaultBaseFallsBackToHome) {
  RegistryFolders dirs;
  // No vault is registered, so the home folder is the base.
  EXPECT_EQ(vault::seed_demo_vault(dirs.folders()), dirs.home() / "tavrin-demo");
  // A registered vault path without a parent.
  RegistryFolders rootless;
  record_vault(rootless, "/");
  EXPECT_EQ(vault::seed_demo_vault(rootless.folders()), rootless.home() / "tavrin-demo");
  // Neither a registry nor a home folder.
  EXPECT_FALSE(vault::seed_demo_vault(vault::AppFolders{dirs.config() / "none", std::nullopt}));
}

TEST(ActiveVault, SeedingStopsAtTheFirstFileThatCannotBeWritten) {
  RegistryFolders dirs;
  // An earlier seed (an older version) in which a file stands where a folder belongs.
  fs::create_directories(dirs.home() / "tavrin-demo/.velkin");
  // The old version file marks the folder as an earlier seed; a folder without such signs is
  // refused, as AUsersOwnTavrinDemoFolderIsNeverSeededOver shows.
  testing_support::write_file(dirs.home() / "tavrin-demo/.velkin/demo-seed-version", "2");
  testing_support::write_file(dirs.home() / "tavrin-demo/wiki", "a file where a folder belongs");
  fs::path demo = *vault::seed_demo_vault(dirs.folders());
  // Entries ahead of the failing one are kept; there is no rollback.
  EXPECT_TRUE(fs::exists(demo / ".velkin/main.json"));
  EXPECT_FALSE(fs::exists(demo / "chats/getting-started.md"));  // after the failing entry
  // The version moves from "2" to "3" even though seeding stopped early.
  EXPECT_EQ(testing_support::read_file(demo / ".velkin/demo-seed-version"), "3");
}

// A seed cut short by a failing write leaves every seed file whole: the
// older seed's bytes or the new ones, never a mixture or a stub, and no
// temporary or lock file behind.
TEST(ActiveVault, ASeedCutShortLeavesNoTornFile) {
  using Call = testing_support::FaultyFileSystem::Call;
  // One injected fault: the nth call of the given kind fails with error, either over a complete
  // older seed or in a folder that does not exist yet.
  struct Case {
    const char* name;
    bool over_older_seed;
    Call call;
    int nth;
    int error;
    std::size_t write_limit;  // 0: whole writes
  };
  // With writes held to 64 bytes, at most 39 × 64 = 2496 bytes are out when the 40th write fails,
  // which places the fault partway through the seed.
  const Case cases[] = {
      {"a write fails in the middle of a long note", true, Call::write, 40, ENOSPC, 64},
      {"a write fails in the middle of a first seed", false, Call::write, 40, ENOSPC, 64},
      {"the contract marker cannot be flushed", true, Call::fsync, 1, EIO, 0},
      {"a later file cannot be renamed into place", true, Call::rename, 4, EIO, 0},
      {"a later file's temporary cannot be made", false, Call::create, 9, EACCES, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFolders dirs;
    const fs::path demo = dirs.home() / "tavrin-demo";
    if (c.over_older_seed) {
      testing_support::write_file_making_folders(demo / ".velkin/demo-seed-version", "2");
      for (const vault::DemoFile& file : vault::demo_vault_files()) {
        // Each older text names its own path, so it differs from file to file and a leftover can
        // be matched exactly.
        testing_support::write_file_making_folders(demo / file.path, "older " + std::string(file.path));
      }
    }
    // Only the seeding call gets the faulty file system; the set-up above and the checks below use
    // the real one.
    testing_support::FaultyFileSystem faulty;
    faulty.fail(c.call, c.nth, c.error);
    if (c.write_limit != 0) faulty.limit_writes(c.write_limit);
    // A seed cut short still returns the demo folder, so the damage has to be looked for in the
    // files.
    EXPECT_EQ(vault::seed_demo_vault(dirs.folders(), faulty), demo);

    // Collects every path that may exist afterwards. A regular file outside this set, such as a
    // leftover temporary or lock, fails the last loop.
    std::set<std::string> expected = {".velkin/demo-seed-version"};
    bool cut_short = false;
    for (const vault::DemoFile& file : vault::demo_vault_files()) {
      expected.emplace(file.path);
      const fs::path place = demo / file.path;
      if (!fs::exists(place)) {
        // A file may be absent only in a first seed; over an older seed every one existed and must
        // survive.
        EXPECT_FALSE(c.over_older_seed) << file.path;
        cut_short = true;
        continue;
      }
      const std::string text = testing_support::read_file(place);
      if (text == file.text) continue;
      // Not the new text, so it must be the older one in full. In a first seed nothing older
      // exists, and a partly written file fails here too.
      EXPECT_EQ(text, "older " + std::string(file.path));
      cut_short = true;
    }
    // Guards the test itself: had the fault never struck, every file would be new and the checks
    // above would prove nothing.
    EXPECT_TRUE(cut_short);
    for (const auto& entry : fs::recursive_directory_iterator(demo)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_TRUE(expected.contains(fs::relative(entry.path(), demo).string())) << entry.path();
    }
  }
}

TEST(ActiveVault, TheMarkerWriterStoresOnlyAMarker) {
  RegistryFolders dirs;
  const fs::path vault = dirs.make_folder("vault");
  auto root = platform::files::RootDir::open(vault);
  ASSERT_TRUE(root);
  // The first demo file is the contract marker, which makes its text a valid sample.
  const std::string marker(vault::demo_vault_files().front().text);
  ASSERT_TRUE(vault::inspect::write_tavrin_marker(*root, marker));
  // In turn: no text, an object without an id, an id of the wrong form, and JSON that breaks off
  // inside the id.
  for (std::string_view bad : {"", "{}", R"({"id": "not-an-id"})", "{\"id\": \"qv_"}) {
    EXPECT_FALSE(vault::inspect::write_tavrin_marker(*root, bad)) << bad;
  }
  // The refused writes must leave the marker stored before them untouched.
  EXPECT_EQ(testing_support::read_file(vault / "tavrin.json"), marker);
}

// The folder has the demo vault's name but neither a version file nor a contract marker, so it is
// taken for the user's own and nothing is added to it.
TEST(ActiveVault, AUsersOwnTavrinDemoFolderIsNeverSeededOver) {
  RegistryFolders dirs;
  fs::create_directories(dirs.home() / "tavrin-demo");
  testing_support::write_file(dirs.home() / "tavrin-demo/inbox.md", "my own inbox\n");
  EXPECT_FALSE(vault::seed_demo_vault(dirs.folders()));
  EXPECT_EQ(testing_support::read_file(dirs.home() / "tavrin-demo/inbox.md"), "my own inbox\n");
  EXPECT_FALSE(fs::exists(dirs.home() / "tavrin-demo/tavrin.json"));
  // Demo mode then goes on as if it were off.
  dirs.write_config_file("demo.on", "1");
  EXPECT_EQ(vault::configured_root_path(dirs.folders()), dirs.home() / "Documents/velkin");
}

TEST(ActiveVault, ConfiguredRootPath) {
  RegistryFolders dirs;
  // Nothing recorded: the default vault folder.
  EXPECT_EQ(vault::configured_root_path(dirs.folders()), dirs.home() / "Documents/velkin");
  EXPECT_FALSE(dirs.config_file_exists("corpus.json"));  // no migration here

  // The recorded vault, as recorded, while something exists there.
  fs::path vault = dirs.make_folder("Notes/velkin");
  // The "./" shows that the path comes back as recorded: fs::path compares element by element, so
  // a normalised "Notes/velkin" would not be equal.
  record_vault(dirs, dirs.path("Notes/./velkin"));
  EXPECT_EQ(vault::configured_root_path(dirs.folders()), dirs.path("Notes/./velkin"));

  // Demo mode: the demo vault beside it, seeded.
  dirs.write_config_file("demo.on", "1");
  EXPECT_EQ(vault::configured_root_path(dirs.folders()), dirs.path("Notes/tavrin-demo"));
  EXPECT_TRUE(vault::inspect::is_tavrin_vault(dirs.path("Notes/tavrin-demo")));
  // Demo mode has to be off again, or the next check would not reach the fallback for a deleted
  // vault.
  fs::remove(dirs.config() / "demo.on");

  // The recorded folder deleted: the default vault folder.
  fs::remove(vault);
  EXPECT_EQ(vault::configured_root_path(dirs.folders()), dirs.home() / "Documents/velkin");
}

}  // namespace
