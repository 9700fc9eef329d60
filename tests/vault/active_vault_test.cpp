#include "vault/active_vault.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/strict_json.h"
#include "vault/registry_file_fixture.h"
#include "vault/vault_marker.h"

namespace {

namespace fs = std::filesystem;
using registry_testing::RegistryFolders;

void record_vault(RegistryFolders& dirs, const fs::path& vault) {
  corpus::CorpusConfig config;
  config.corpus.abs_path = vault.string();
  ASSERT_TRUE(corpus::write_corpus_config(dirs.folders(), config));
}

TEST(ActiveVault, DefaultVaultFolder) {
  RegistryFolders dirs;
  EXPECT_EQ(corpus::default_vault_path(dirs.folders()), dirs.home() / "Documents/velkin");
  EXPECT_EQ(corpus::default_vault_path(corpus::AppFolders{}).string(), "./Documents/velkin");
  EXPECT_FALSE(fs::exists(dirs.home() / "Documents"));
}

TEST(ActiveVault, DemoModeIsTheMarkersExistence) {
  RegistryFolders dirs;
  EXPECT_FALSE(corpus::demo_mode_enabled(dirs.folders()));
  fs::create_directory(dirs.config() / "demo.on");  // even a folder counts
  EXPECT_TRUE(corpus::demo_mode_enabled(dirs.folders()));
  EXPECT_EQ(corpus::demo_marker_path(dirs.folders()), dirs.config() / "demo.on");
  EXPECT_FALSE(corpus::demo_mode_enabled(corpus::AppFolders{std::nullopt, dirs.home()}));
  EXPECT_FALSE(corpus::demo_marker_path(corpus::AppFolders{}));
}

TEST(ActiveVault, SeedsTheDemoVaultBesideTheRegisteredVault) {
  RegistryFolders dirs;
  record_vault(dirs, dirs.path("Notes/velkin"));  // need not exist
  auto demo = corpus::seed_demo_vault(dirs.folders());
  ASSERT_TRUE(demo);
  EXPECT_EQ(*demo, dirs.path("Notes/tavrin-demo"));

  for (const corpus::DemoFile& file : corpus::demo_vault_files()) {
    EXPECT_EQ(testing_support::read_file(*demo / file.path), file.text) << file.path;
  }
  EXPECT_EQ(corpus::demo_vault_files().size(), 11u);
  EXPECT_EQ(testing_support::read_file(*demo / ".velkin/demo-seed-version"), "3");
  EXPECT_EQ(testing_support::read_file(*demo / "tavrin.json"),
            "{\n"
            "  \"id\": \"qv_velkindemo0000000000000001\",\n"
            "  \"contract\": \"3.7\",\n"
            "  \"createdAt\": \"2026-07-01T09:00:00Z\",\n"
            "  \"demo\": true,\n"
            "  \"apps\": {\"velkin\": {\"role\": \"notes\", \"connectedAt\": \"2026-07-01T09:00:00Z\"}}\n"
            "}\n");
  EXPECT_TRUE(inspect_vault::is_tavrin_vault(*demo));
  auto main = base::parse_strict(testing_support::read_file(*demo / ".velkin/main.json"));
  ASSERT_TRUE(main);
  EXPECT_EQ(*main, base::Json::parse(R"({"version": 1, "tree": [{"note": "demo-welcome"}, {"note": "demo-brain"},
      {"note": "demo-ideas"}, {"folder": "Reading", "children": [{"note": "demo-reading"}]}]})"));
  EXPECT_TRUE(testing_support::read_file(*demo / "wiki/guides/welcome-to-velkin.md")
                  .starts_with("---\nid: demo-welcome\ncreated: 2026-07-01\nupdated: 2026-07-07\npinned: true\n"));
}

TEST(ActiveVault, DemoVaultIsSeededAgainOnlyWhenOutdated) {
  RegistryFolders dirs;
  record_vault(dirs, dirs.path("Notes/velkin"));
  fs::path demo = *corpus::seed_demo_vault(dirs.folders());
  fs::path inbox = demo / "inbox.md";

  // Current: left alone, user files and edits included.
  testing_support::write_file(inbox, "edited");
  testing_support::write_file(demo / "mine.md", "mine");
  EXPECT_EQ(corpus::seed_demo_vault(dirs.folders()), demo);
  EXPECT_EQ(testing_support::read_file(inbox), "edited");

  // "3" and a newline is not "3": seeded again; the user's own file stays.
  testing_support::write_file(demo / ".velkin/demo-seed-version", "3\n");
  EXPECT_EQ(corpus::seed_demo_vault(dirs.folders()), demo);
  EXPECT_EQ(testing_support::read_file(inbox), "# Inbox\n\n_Captured, not yet filed. (demo)_\n");
  EXPECT_EQ(testing_support::read_file(demo / ".velkin/demo-seed-version"), "3");
  EXPECT_EQ(testing_support::read_file(demo / "mine.md"), "mine");

  // A lost contract marker also seeds again.
  testing_support::write_file(inbox, "edited");
  fs::remove(demo / "tavrin.json");
  corpus::seed_demo_vault(dirs.folders());
  EXPECT_TRUE(inspect_vault::is_tavrin_vault(demo));
  EXPECT_EQ(testing_support::read_file(inbox), "# Inbox\n\n_Captured, not yet filed. (demo)_\n");
}

TEST(ActiveVault, DemoVaultBaseFallsBackToHome) {
  RegistryFolders dirs;
  EXPECT_EQ(corpus::seed_demo_vault(dirs.folders()), dirs.home() / "tavrin-demo");
  // A registered vault path without a parent.
  RegistryFolders rootless;
  record_vault(rootless, "/");
  EXPECT_EQ(corpus::seed_demo_vault(rootless.folders()), rootless.home() / "tavrin-demo");
  // Neither a registry nor a home folder.
  EXPECT_FALSE(corpus::seed_demo_vault(corpus::AppFolders{dirs.config() / "none", std::nullopt}));
}

TEST(ActiveVault, SeedingStopsAtTheFirstFileThatCannotBeWritten) {
  RegistryFolders dirs;
  // An earlier seed (an older version) in which a file stands where a folder belongs.
  fs::create_directories(dirs.home() / "tavrin-demo/.velkin");
  testing_support::write_file(dirs.home() / "tavrin-demo/.velkin/demo-seed-version", "2");
  testing_support::write_file(dirs.home() / "tavrin-demo/wiki", "a file where a folder belongs");
  fs::path demo = *corpus::seed_demo_vault(dirs.folders());
  EXPECT_TRUE(fs::exists(demo / ".velkin/main.json"));
  EXPECT_FALSE(fs::exists(demo / "chats/getting-started.md"));  // after the failing entry
  EXPECT_EQ(testing_support::read_file(demo / ".velkin/demo-seed-version"), "3");
}

TEST(ActiveVault, AUsersOwnTavrinDemoFolderIsNeverSeededOver) {
  RegistryFolders dirs;
  fs::create_directories(dirs.home() / "tavrin-demo");
  testing_support::write_file(dirs.home() / "tavrin-demo/inbox.md", "my own inbox\n");
  EXPECT_FALSE(corpus::seed_demo_vault(dirs.folders()));
  EXPECT_EQ(testing_support::read_file(dirs.home() / "tavrin-demo/inbox.md"), "my own inbox\n");
  EXPECT_FALSE(fs::exists(dirs.home() / "tavrin-demo/tavrin.json"));
  // Demo mode then goes on as if it were off.
  dirs.write_config_file("demo.on", "1");
  EXPECT_EQ(corpus::configured_root_path(dirs.folders()), dirs.home() / "Documents/velkin");
}

TEST(ActiveVault, ConfiguredRootPath) {
  RegistryFolders dirs;
  // Nothing recorded: the default vault folder.
  EXPECT_EQ(corpus::configured_root_path(dirs.folders()), dirs.home() / "Documents/velkin");
  EXPECT_FALSE(dirs.config_file_exists("corpus.json"));  // no migration here

  // The recorded vault, as recorded, while something exists there.
  fs::path vault = dirs.make_folder("Notes/velkin");
  record_vault(dirs, dirs.path("Notes/./velkin"));
  EXPECT_EQ(corpus::configured_root_path(dirs.folders()), dirs.path("Notes/./velkin"));

  // Demo mode: the demo vault beside it, seeded.
  dirs.write_config_file("demo.on", "1");
  EXPECT_EQ(corpus::configured_root_path(dirs.folders()), dirs.path("Notes/tavrin-demo"));
  EXPECT_TRUE(inspect_vault::is_tavrin_vault(dirs.path("Notes/tavrin-demo")));
  fs::remove(dirs.config() / "demo.on");

  // The recorded folder deleted: the default vault folder.
  fs::remove(vault);
  EXPECT_EQ(corpus::configured_root_path(dirs.folders()), dirs.home() / "Documents/velkin");
}

}  // namespace
