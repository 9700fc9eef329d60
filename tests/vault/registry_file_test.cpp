/*
 * Checks how the registry is kept in corpus.json: the exact text written, what makes reading fail,
 * and how load_or_migrate_config finds a record. That function takes a readable file, then a
 * readable backup, and otherwise derives the record from older files or the default vault and
 * writes it. The tests place files in a temporary configuration folder, make the call, then
 * compare the returned record, the diagnostics and the files left behind. The last tests cover the
 * detection of an existing setup and the edits to the active vault and the permissions.
 */
#include "vault/registry_file.h"

#include <gtest/gtest.h>

#include <set>

#include "vault/active_vault.h"
#include "vault/registry_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using registry_testing::RegistryFolders;
using vault::TavrinPerms;

// The two vaults differ on purpose: one has no contract id but a mode, the other an id but no
// mode, so each optional field is seen both set and empty. The labels add a non-ASCII character
// and quotes that need escaping.
vault::CorpusConfig sample_config() {
  vault::CorpusConfig config;
  config.version = 7;  // always written as 1
  config.corpus = {"/Users/a/Notes/velkin", false};
  config.brains.push_back({"lab", "Lab ✓", "/srv/lab", std::nullopt, "local", TavrinPerms::ChatsInbox});
  config.brains.push_back({"lab-2", "Lab \"two\"", "/srv/lab2", "qv_2", std::nullopt, TavrinPerms::ReadOnly});
  config.folders.push_back({"notes", "Notes", "/x/notes", true});
  config.active_brain_id = "lab-2";
  return config;
}

// Compares the file byte for byte, so a change in key order, indentation or the final newline
// fails here. Empty optional fields are written as null rather than left out, the check mark stays
// as UTF-8 and the quotes are escaped.
TEST(RegistryFile, WritesTheExactPrettyForm) {
  RegistryFolders dirs;
  ASSERT_TRUE(vault::write_corpus_config(dirs.folders(), sample_config()));
  EXPECT_EQ(dirs.read_config_file("corpus.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"corpus\": {\n"
            "    \"absPath\": \"/Users/a/Notes/velkin\",\n"
            "    \"adopted\": false\n"
            "  },\n"
            "  \"brains\": [\n"
            "    {\n"
            "      \"id\": \"lab\",\n"
            "      \"label\": \"Lab ✓\",\n"
            "      \"absPath\": \"/srv/lab\",\n"
            "      \"tavrinId\": null,\n"
            "      \"mode\": \"local\",\n"
            "      \"perms\": \"chats+inbox\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"lab-2\",\n"
            "      \"label\": \"Lab \\\"two\\\"\",\n"
            "      \"absPath\": \"/srv/lab2\",\n"
            "      \"tavrinId\": \"qv_2\",\n"
            "      \"mode\": null,\n"
            "      \"perms\": \"read-only\"\n"
            "    }\n"
            "  ],\n"
            "  \"folders\": [\n"
            "    {\n"
            "      \"id\": \"notes\",\n"
            "      \"label\": \"Notes\",\n"
            "      \"absPath\": \"/x/notes\",\n"
            "      \"adopted\": true\n"
            "    }\n"
            "  ],\n"
            "  \"activeBrainId\": \"lab-2\"\n"
            "}\n");
  // Only the file itself is left behind, and it reads back as written.
  EXPECT_EQ(std::distance(fs::directory_iterator(dirs.config()), fs::directory_iterator()), 1);
  auto back = vault::read_config(dirs.config() / "corpus.json");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, 1u);
  EXPECT_EQ(back->brains[0].mode, "local");
  EXPECT_FALSE(back->brains[0].tavrin_id);
  EXPECT_EQ(back->active_brain_id, "lab-2");
}

// Only the vault path is set, so the rest shows the defaults. Empty lists take the short form []
// instead of spreading over lines. corpus_config_text hands back the text, so no folders are
// needed.
TEST(RegistryFile, WritesEmptyListsAndNullActiveId) {
  vault::CorpusConfig config;
  config.corpus.abs_path = "/v";
  auto text = vault::corpus_config_text(config);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"version\": 1,\n  \"corpus\": {\n    \"absPath\": \"/v\",\n    \"adopted\": false\n  },\n"
            "  \"brains\": [],\n  \"folders\": [],\n  \"activeBrainId\": null\n}\n");
}

TEST(RegistryFile, WriterFailures) {
  RegistryFolders dirs;
  vault::CorpusConfig config = sample_config();
  // The byte 0xff never occurs in valid UTF-8, so the path cannot be put into JSON. The failure
  // comes before corpus.json is created.
  config.corpus.abs_path = "/bad\xff";
  EXPECT_EQ(vault::write_corpus_config(dirs.folders(), config).error(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(dirs.config_file_exists("corpus.json"));

  vault::AppFolders no_config{std::nullopt, dirs.home()};
  EXPECT_EQ(vault::write_corpus_config(no_config, sample_config()).error(), "no app config dir");

  // The configuration folder's place is taken by a file.
  testing_support::write_file(dirs.path("blocked"), "");
  // The parent "blocked" is an ordinary file, so the folder below it cannot be made, and the
  // system's own error is passed on.
  vault::AppFolders blocked{dirs.path("blocked/sub"), dirs.home()};
  EXPECT_EQ(vault::write_corpus_config(blocked, sample_config()).error(), "Not a directory (os error 20)");
}

// One bad part makes the whole file unreadable: a repeated key at the top or inside a record, an
// unknown permission, or an invalid byte. The last text is not a raw literal because \xff has to
// become a real byte.
TEST(RegistryFile, RefusesDuplicateKeysAndBadPerms) {
  RegistryFolders dirs;
  for (const char* text : {
           R"({"version":1,"version":1,"corpus":{"absPath":"/v"}})",
           R"({"version":1,"corpus":{"absPath":"/v","absPath":"/w"}})",
           R"({"version":1,"corpus":{"absPath":"/v"},"brains":[{"id":"b","label":"B","absPath":"/b","perms":"write"}]})",
           "{\"version\":1,\"corpus\":{\"absPath\":\"/v\xff\"}}",
       }) {
    dirs.write_config_file("corpus.json", text);
    EXPECT_FALSE(vault::read_config(dirs.config() / "corpus.json")) << text;
  }
  // A missing file gives the same empty result as a broken one, so callers cannot tell the two
  // apart from this value.
  EXPECT_FALSE(vault::read_config(dirs.config() / "missing.json"));
}

// The backup is used silently and neither file is rewritten, so the next load finds the same
// broken file and takes the same path.
TEST(RegistryFile, BrokenFileWithGoodBackupUsesTheBackupAndWritesNothing) {
  RegistryFolders dirs;
  auto good = vault::corpus_config_text(sample_config());
  dirs.write_config_file("corpus.json.bak", *good);
  dirs.write_config_file("corpus.json", "{ broken");
  std::ostringstream err;
  vault::CorpusConfig config = vault::load_or_migrate_config(dirs.folders(), err);
  EXPECT_EQ(config.corpus.abs_path, "/Users/a/Notes/velkin");
  EXPECT_EQ(config.brains.size(), 2u);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(dirs.read_config_file("corpus.json"), "{ broken");
  EXPECT_EQ(dirs.read_config_file("corpus.json.bak"), *good);
}

TEST(RegistryFile, UnreadableFileIsPreservedAndTheRegistryDerivedAgain) {
  RegistryFolders dirs;
  // This is well-formed JSON, but "all" is not a known permission, and that alone makes the record
  // unreadable.
  const char* bad =
      R"({"version":1,"corpus":{"absPath":"/v"},"brains":[{"id":"b","label":"B","absPath":"/b","perms":"all"}]})";
  dirs.write_config_file("corpus.json", bad);
  // The backup must be broken too, or it would be used and nothing would be derived again.
  dirs.write_config_file("corpus.json.bak", "also broken");
  std::ostringstream err;
  vault::CorpusConfig config = vault::load_or_migrate_config(dirs.folders(), err);
  fs::path target = dirs.config() / "corpus.json";
  EXPECT_EQ(err.str(), "velkin: " + target.string() + " is unreadable — preserving it as " + target.string() +
                           ".bak, re-deriving from legacy files\n");
  // The unreadable text replaces the old backup, so "also broken" is gone and the newer content is
  // the one kept.
  EXPECT_EQ(dirs.read_config_file("corpus.json.bak"), bad);
  // No older files exist here, so deriving the record ends at the default vault under the home
  // folder.
  EXPECT_EQ(config.corpus.abs_path, (dirs.home() / "Documents/velkin").string());
  // The file on disk must match the record that was returned, which shows that the fresh record
  // was also saved.
  EXPECT_EQ(dirs.read_config_file("corpus.json"), *vault::corpus_config_text(config));
}

TEST(RegistryFile, NothingAtAllGivesTheDefaultVaultAndWritesIt) {
  RegistryFolders dirs;
  std::ostringstream err;
  // Missing default vault: recorded as written.
  vault::CorpusConfig config = vault::load_or_migrate_config(dirs.folders(), err);
  EXPECT_EQ(config.version, 1u);
  EXPECT_EQ(config.corpus.abs_path, (dirs.home() / "Documents/velkin").string());
  EXPECT_FALSE(config.corpus.adopted);
  EXPECT_TRUE(config.brains.empty());
  EXPECT_TRUE(config.folders.empty());
  EXPECT_FALSE(config.active_brain_id);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(dirs.config_file_exists("corpus.json"));

  // An existing default vault reached through a link: recorded canonical.
  RegistryFolders linked;
  fs::path real = linked.make_folder("real-docs");
  // The home folder's Documents is now a link to real-docs, so Documents/velkin and
  // real-docs/velkin are the same folder and the second is the resolved name.
  fs::create_directory_symlink(real, linked.home() / "Documents");
  fs::create_directories(real / "velkin");
  config = vault::load_or_migrate_config(linked.folders(), err);
  // The expected path is built from the temporary root, so this holds only while that root
  // contains no links itself.
  EXPECT_EQ(config.corpus.abs_path, (real / "velkin").string());
}

TEST(RegistryFile, FailedWriteIsReportedAndTheDerivedRecordStillReturned) {
  RegistryFolders dirs;
  testing_support::write_file(dirs.path("blocked"), "");
  // The config folder would lie below an ordinary file, so it can be neither read nor created. The
  // caller still gets a usable record, and the failure shows up only in the diagnostics.
  vault::AppFolders folders{dirs.path("blocked/config"), dirs.home()};
  std::ostringstream err;
  vault::CorpusConfig config = vault::load_or_migrate_config(folders, err);
  EXPECT_EQ(config.corpus.abs_path, (dirs.home() / "Documents/velkin").string());
  EXPECT_EQ(err.str(), "velkin: failed to write corpus.json (Not a directory (os error 20))\n");
}

// Each block has its own RegistryFolders, because a corpus.json written by one load would
// otherwise decide the next.
TEST(RegistryMigration, ChoosesTheVaultFolderFromTheOlderFiles) {
  {
    // A plain folder in corpus-tavrin-root.txt loses to an existing corpus-root.txt.
    RegistryFolders dirs;
    fs::path plain = dirs.make_folder("plain");
    fs::path root = dirs.make_folder("root");
    // The spaces and newlines around both paths must be trimmed before the folders can be found.
    dirs.write_config_file("corpus-tavrin-root.txt", "  " + plain.string() + "\n");
    dirs.write_config_file("corpus-root.txt", "\n" + root.string() + "  \n");
    std::ostringstream err;
    EXPECT_EQ(vault::load_or_migrate_config(dirs.folders(), err).corpus.abs_path, root.string());
  }
  {
    // A contract vault in corpus-tavrin-root.txt wins, canonicalised.
    RegistryFolders dirs;
    fs::path vault = dirs.make_vault("vault", "qv_main");
    // The detour through ".." shows that the path is resolved before it is recorded.
    dirs.write_config_file("corpus-tavrin-root.txt", (dirs.path("vault/../vault")).string());
    // This folder exists too and would be a valid choice, so the result shows that the contract
    // vault comes first.
    dirs.write_config_file("corpus-root.txt", dirs.make_folder("root").string());
    std::ostringstream err;
    EXPECT_EQ(vault::load_or_migrate_config(dirs.folders(), err).corpus.abs_path, vault.string());
  }
  {
    // corpus-roots.json's default root when its folder exists.
    RegistryFolders dirs;
    fs::path vault = dirs.make_folder("old-default");
    // Names a folder that was never created, so this file is passed over and the default entry in
    // corpus-roots.json is tried.
    dirs.write_config_file("corpus-root.txt", dirs.path("missing").string());
    dirs.write_config_file("corpus-roots.json",
                           fmt::format(R"({{"version":1,"roots":[{{"id":"default","label":"D","absPath":"{}"}}]}})",
                                       vault.string()));
    std::ostringstream err;
    EXPECT_EQ(vault::load_or_migrate_config(dirs.folders(), err).corpus.abs_path, vault.string());
  }
}

class LegacyRootsTest : public ::testing::Test {
 protected:
  // The three older roots lead to different ends. The default root points at a missing folder, so
  // the main vault falls back to the one under home; notes is a plain folder; lab holds a
  // tavrin.json and so counts as a vault.
  void SetUp() override {
    notes_ = dirs_.make_folder("notes");
    lab_ = dirs_.make_vault("lab", "qv_lab");
    dirs_.write_config_file(
        "corpus-roots.json",
        fmt::format(R"({{"version": 1, "roots": [
          {{"id": "default", "label": "Vault", "absPath": "{}"}},
          {{"id": "notes", "label": "Notes", "absPath": "{}", "adopted": true}},
          {{"id": "lab", "label": "Lab", "absPath": "{}"}}]}})",
                    dirs_.path("gone").string(), notes_.string(), lab_.string()));
  }

  // The first call migrates and writes corpus.json, and later calls read that file. A test that
  // wants a second migration has to remove it first. Each load must also leave the diagnostics
  // empty.
  vault::CorpusConfig load() {
    std::ostringstream err;
    auto config = vault::load_or_migrate_config(dirs_.folders(), err);
    EXPECT_EQ(err.str(), "");
    return config;
  }

  // Both arguments are pasted in as raw JSON: instances is a comma-separated list of objects, and
  // a string given as active must bring its own quotes.
  void write_instances(std::string_view instances, std::string_view active = "null") {
    dirs_.write_config_file("tavrin-instances.json",
                            fmt::format(R"({{"version": 3, "instances": [{}], "activeId": {}}})", instances, active));
  }

  RegistryFolders dirs_;
  fs::path notes_;
  fs::path lab_;
};

TEST_F(LegacyRootsTest, RootsBecomeLinkedFoldersAndConnectedVaults) {
  vault::CorpusConfig config = load();
  EXPECT_EQ(config.corpus.abs_path, (dirs_.home() / "Documents/velkin").string());
  ASSERT_EQ(config.folders.size(), 1u);
  EXPECT_EQ(config.folders[0].id, "notes");
  EXPECT_TRUE(config.folders[0].adopted);
  ASSERT_EQ(config.brains.size(), 1u);
  const vault::ConnectedBrain& lab = config.brains[0];
  EXPECT_EQ(lab.id, "lab");
  EXPECT_EQ(lab.label, "Lab");
  EXPECT_EQ(lab.abs_path, lab_.string());
  // The vault's folder does carry an id, but the older root entry names none, so the field stays
  // empty. Without an instance entry the permission is the narrower one, read-only.
  EXPECT_FALSE(lab.tavrin_id);
  EXPECT_FALSE(lab.mode);
  EXPECT_EQ(lab.perms, TavrinPerms::ReadOnly);
  EXPECT_FALSE(config.active_brain_id);
  // Written once; the older files are not read again.
  EXPECT_EQ(dirs_.read_config_file("corpus.json"), *vault::corpus_config_text(config));
  // With the older file gone, the lab vault can only come from corpus.json.
  fs::remove(dirs_.config() / "corpus-roots.json");
  EXPECT_EQ(load().brains.size(), 1u);
}

TEST_F(LegacyRootsTest, InstancesMergeIntoCollectedVaultsOrAreAppended) {
  fs::path r1 = dirs_.make_vault("r1", "qv_r1");
  fs::path r2 = dirs_.make_vault("r2", "qv_r2");
  // The lab path ends in a slash, yet it must still match the root recorded without one. The
  // "extra" key is unknown and is ignored.
  write_instances(fmt::format(R"(
      {{"id": "i-lab", "label": "Laboratory", "absPath": "{}/", "perms": "chats+inbox", "tavrinId": "qv_lab", "mode": "secure"}},
      {{"id": "i-r1", "label": "Research", "absPath": "{}", "perms": "Chats+Inbox", "extra": 1}},
      {{"id": "i-r2", "label": "Research", "absPath": "{}", "perms": "chats+inbox", "tavrinId": "qv_r2"}})",
                              lab_.string(), r1.string(), r2.string()),
                  R"("i-r2")");
  vault::CorpusConfig config = load();
  ASSERT_EQ(config.brains.size(), 3u);
  // The lab root takes the instance's contract id, mode and permission and keeps its id.
  EXPECT_EQ(config.brains[0].id, "lab");
  // The label of the root wins over "Laboratory" from the instance.
  EXPECT_EQ(config.brains[0].label, "Lab");
  EXPECT_EQ(config.brains[0].tavrin_id, "qv_lab");
  EXPECT_EQ(config.brains[0].mode, "secure");
  EXPECT_EQ(config.brains[0].perms, TavrinPerms::ChatsInbox);
  // Same label, different folders: research and research-2; the key falls back to the instance id;
  // a permission that differs only in case is read-only.
  EXPECT_EQ(config.brains[1].id, "research");
  EXPECT_EQ(config.brains[1].tavrin_id, "i-r1");
  EXPECT_EQ(config.brains[1].perms, TavrinPerms::ReadOnly);
  EXPECT_EQ(config.brains[2].id, "research-2");
  EXPECT_EQ(config.brains[2].abs_path, r2.string());
  EXPECT_EQ(config.brains[2].perms, TavrinPerms::ChatsInbox);
  // The older file names the active vault by its instance id, i-r2. That has to be translated into
  // the id the vault was given here, research-2.
  EXPECT_EQ(config.active_brain_id, "research-2");
}

// The instance points at the folder that became the main vault, so it is not listed as connected,
// and its active mark has no connected vault to refer to.
TEST_F(LegacyRootsTest, ActiveInstanceThatIsTheVaultItselfGivesNoActiveId) {
  fs::path vault = dirs_.make_vault("main", "qv_main");
  dirs_.write_config_file("corpus-tavrin-root.txt", vault.string());
  write_instances(fmt::format(R"({{"id": "me", "label": "Me", "absPath": "{}", "perms": "chats+inbox", "tavrinId": "qv_main"}})",
                              vault.string()),
                  R"("me")");
  vault::CorpusConfig config = load();
  EXPECT_EQ(config.corpus.abs_path, vault.string());
  ASSERT_EQ(config.brains.size(), 1u);  // only lab
  EXPECT_EQ(config.brains[0].id, "lab");
  EXPECT_FALSE(config.active_brain_id);
}

// In the first label each run of other characters becomes one hyphen and those at the ends are
// dropped, which leaves n-code-co-2. "Default" gets a suffix because the main vault holds that id,
// "***" leaves nothing and falls back to "brain", and "Lab" gives way to the root already called
// lab. The folders do not exist, yet the entries are kept.
TEST_F(LegacyRootsTest, RootIdsAreMadeFromLabels) {
  write_instances(R"(
      {"id": "a", "label": "  Ünïcode & Co. 2  ", "absPath": "/nowhere/a", "perms": ""},
      {"id": "b", "label": "Default", "absPath": "/nowhere/b", "perms": ""},
      {"id": "c", "label": "***", "absPath": "/nowhere/c", "perms": ""},
      {"id": "d", "label": "Lab", "absPath": "/nowhere/d", "perms": ""})");
  std::vector<std::string> ids;
  // The loop's reference to the brains member keeps the whole returned record alive until the loop
  // ends.
  for (const auto& brain : load().brains) ids.push_back(brain.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"lab", "n-code-co-2", "default-2", "brain", "lab-2"}));
}

TEST_F(LegacyRootsTest, UnreadableInstancesFileContributesNothing) {
  // A repeated key makes the file unreadable. The one vault that remains is lab, which comes from
  // the roots file.
  dirs_.write_config_file("tavrin-instances.json", R"({"instances": [], "instances": []})");
  EXPECT_EQ(load().brains.size(), 1u);
  dirs_.write_config_file("tavrin-instances.json", R"({"instances": [{"id": "x"}]})");
  // The first load wrote corpus.json. Unless it is removed, the second load would read that and
  // never reach the new instances file, which fails for lack of required fields.
  fs::remove(dirs_.config() / "corpus.json");
  EXPECT_EQ(load().brains.size(), 1u);
}

// Each case arranges a fresh set of folders and states whether that counts as a setup. For the
// older files presence is enough, since an empty one and one that is not JSON both count. For
// corpus.json the vault it names must exist as well.
TEST(RegistryFile, HasExistingSetup) {
  struct Case {
    const char* name;
    // Takes the folders by non-const reference because the last case clears the config folder.
    std::function<void(RegistryFolders&)> arrange;
    bool expected;
  } cases[] = {
      {"nothing", [](RegistryFolders&) {}, false},
      {"demo marker", [](RegistryFolders& d) { d.write_config_file("demo.on", "1"); }, true},
      {"registry vault exists",
       [](RegistryFolders& d) {
         vault::CorpusConfig c;
         c.corpus.abs_path = d.make_folder("v").string();
         ASSERT_TRUE(vault::write_corpus_config(d.folders(), c));
       },
       true},
      {"registry vault missing",
       [](RegistryFolders& d) {
         vault::CorpusConfig c;
         // path() creates nothing, so the registry is valid but names a vault that is not there.
         c.corpus.abs_path = d.path("v").string();
         ASSERT_TRUE(vault::write_corpus_config(d.folders(), c));
       },
       false},
      {"older root file", [](RegistryFolders& d) { d.write_config_file("corpus-root.txt", ""); }, true},
      {"older instances file", [](RegistryFolders& d) { d.write_config_file("tavrin-instances.json", "x"); }, true},
      {"default vault folder", [](RegistryFolders& d) { fs::create_directories(d.home() / "Documents/velkin"); }, true},
      {"no configuration folder",
       [](RegistryFolders& d) {
         // The default vault folder is made so that the false answer can only be due to the
         // missing configuration folder.
         fs::create_directories(d.home() / "Documents/velkin");
         d.folders().config.reset();
       },
       false},
  };
  for (const Case& c : cases) {
    RegistryFolders dirs;
    c.arrange(dirs);
    EXPECT_EQ(vault::has_existing_setup(dirs.folders()), c.expected) << c.name;
  }
}

// Both edits accept only ids of connected vaults; the linked folder "notes" is refused like an
// unknown id.
TEST(RegistryEdits, SetActiveBrainAndPerms) {
  RegistryFolders dirs;
  ASSERT_TRUE(vault::write_corpus_config(dirs.folders(), sample_config()));
  std::ostringstream err;
  EXPECT_EQ(vault::set_active_brain(dirs.folders(), "notes", err).error(), "no such vault");  // a linked folder
  ASSERT_TRUE(vault::set_active_brain(dirs.folders(), "lab", err));
  EXPECT_EQ(vault::read_config(dirs.config() / "corpus.json")->active_brain_id, "lab");

  std::vector<std::pair<std::string, bool>> applied;
  // Records each call, so the test can check both whether the callback ran and what it was given.
  auto apply = [&](const std::string& id, bool read_only) { applied.emplace_back(id, read_only); };
  EXPECT_EQ(vault::set_brain_perms(dirs.folders(), "nope", TavrinPerms::ReadOnly, apply, err).error(),
            "no such vault");
  // The id is checked before the callback runs, so a refused edit has no outside effect.
  EXPECT_TRUE(applied.empty());
  ASSERT_TRUE(vault::set_brain_perms(dirs.folders(), "lab", TavrinPerms::ReadOnly, apply, err));
  // Passing no callback is allowed, and the permission is still stored.
  ASSERT_TRUE(vault::set_brain_perms(dirs.folders(), "lab-2", TavrinPerms::ChatsInbox, nullptr, err));
  auto config = vault::read_config(dirs.config() / "corpus.json");
  EXPECT_EQ(config->brains[0].perms, TavrinPerms::ReadOnly);
  EXPECT_EQ(config->brains[1].perms, TavrinPerms::ChatsInbox);
  // Only the edit of "lab" had a callback. Its flag is true because ReadOnly was set.
  EXPECT_EQ(applied, (std::vector<std::pair<std::string, bool>>{{"lab", true}}));
  EXPECT_EQ(err.str(), "");
}

}  // namespace
