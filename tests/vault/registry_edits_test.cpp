/*
 * Checks the edits made to a stored vault registry: forgetting a root, recording a connected
 * vault, retargeting the main vault, carrying settings over and moving a vault's contents. The
 * forgetting and retargeting tests write a configuration to temporary folders, run the edit and
 * read the file again, so they judge what reached the disk. Recording works on a configuration in
 * memory instead. The moving tests have a fixture of their own with plain files and compare
 * snapshots of whole trees.
 */
#include "vault/registry_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "registry_file_fixture.h"
#include "support/faulty_file_system.h"
#include "support/tree_snapshot.h"
#include "vault/vault_locations.h"

namespace {

namespace fs = std::filesystem;
using vault::ConnectedBrain;
using vault::CorpusConfig;
using vault::CorpusRoot;
using vault::TavrinPerms;

// The braces fill ConnectedBrain by position, so the label goes second there although it is the
// last parameter here. Mode and permission are fixed; a test that needs other values changes the
// returned record.
ConnectedBrain edits_brain(std::string id, const fs::path& path, std::optional<std::string> tavrin_id,
                           std::string label = "Lab") {
  return {std::move(id), std::move(label), path.string(), std::move(tavrin_id), "local", TavrinPerms::ChatsInbox};
}

// Keeps the list order, so comparisons check where an entry stands as well as which entries
// remain.
std::vector<std::string> edits_brain_ids(const CorpusConfig& config) {
  std::vector<std::string> ids;
  for (const auto& brain : config.brains) ids.push_back(brain.id);
  return ids;
}

class RegistryEditsTest : public ::testing::Test {
 protected:
  // The ids of a and b must match those in base_config, because the edits compare contract ids.
  // The notes folder gets no tavrin.json and so stands for a plain linked folder.
  void SetUp() override {
    vault_ = reg_.make_vault("vault", "qv_main");
    a_ = reg_.make_vault("a", "qv_a");
    b_ = reg_.make_vault("b", "qv_b");
    notes_ = reg_.make_folder("notes");
  }
  // The common starting point: a main vault that is not adopted, two connected vaults with "a"
  // active, and one linked folder. It is returned by value, so a test can alter its copy before
  // writing it.
  CorpusConfig base_config() const {
    return {1,
            {vault_.string(), false},
            {edits_brain("a", a_, "qv_a", "A"), edits_brain("b", b_, "qv_b", "B")},
            {CorpusRoot{"notes", "Notes", notes_.string(), true}},
            "a"};
  }
  // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not the
  // test that called it.
  void write(const CorpusConfig& config) { ASSERT_TRUE(vault::write_corpus_config(reg_.folders(), config)); }
  // Reads the file again on each call, so successive calls see successive edits. EXPECT_TRUE is
  // used because this returns a value; after a failed read the empty configuration lets the test
  // go on to its own checks.
  CorpusConfig stored() const {
    auto config = vault::read_config(*vault::config_path(reg_.folders()));
    EXPECT_TRUE(config.has_value());
    return config.value_or(CorpusConfig{});
  }

  // Owns the temporary tree that the paths below point into. GoogleTest builds a new fixture for
  // each test, so edits do not carry over from one test to the next.
  registry_testing::RegistryFolders reg_;
  fs::path vault_, a_, b_, notes_;
  std::ostringstream diagnostics_;
};

// The main vault is addressed as "default", an id that no entry in base_config has, and it gets a
// different error from an id that is simply unknown.
TEST_F(RegistryEditsTest, ForgettingRefusesTheVaultAndUnknownIds) {
  write(base_config());
  EXPECT_EQ(vault::forget_root(reg_.folders(), "default", diagnostics_).error(), vault::kForgetActiveVault);
  EXPECT_EQ(vault::forget_root(reg_.folders(), "zzz", diagnostics_).error(), vault::kNoSuchConnectedVault);
  EXPECT_EQ(stored().brains.size(), 2u);
  EXPECT_EQ(stored().folders.size(), 1u);
}

// Goes from two connected vaults to none: with "a" gone the mark passes to "b", and with "b" gone
// there is nothing left to mark, so the active id becomes empty.
TEST_F(RegistryEditsTest, ForgettingTheActiveVaultMovesTheMarkAndDropsItsLocation) {
  write(base_config());
  // Both locations must be recorded first, or the later checks could not tell a dropped location
  // from one that was never there.
  vault::location::remember_vault_location(reg_.folders(), a_, diagnostics_);
  vault::location::remember_vault_location(reg_.folders(), b_, diagnostics_);
  ASSERT_EQ(vault::location::read_registry(reg_.folders()).locations.size(), 2u);

  ASSERT_TRUE(vault::forget_root(reg_.folders(), "a", diagnostics_));
  EXPECT_EQ(edits_brain_ids(stored()), std::vector<std::string>{"b"});
  EXPECT_EQ(stored().active_brain_id, "b");
  auto locations = vault::location::read_registry(reg_.folders()).locations;
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].tavrin_id, "qv_b");

  ASSERT_TRUE(vault::forget_root(reg_.folders(), "b", diagnostics_));
  EXPECT_EQ(stored().active_brain_id, std::nullopt);
  EXPECT_TRUE(vault::location::read_registry(reg_.folders()).locations.empty());
}

TEST_F(RegistryEditsTest, ForgettingAnIdRemovesTheLinkedFolderAndTheVaultSharingIt) {
  CorpusConfig config = base_config();
  // The linked folder now shares its id with the second vault, so one call has to clear the match
  // from both lists.
  config.folders[0].id = "b";
  write(config);
  ASSERT_TRUE(vault::forget_root(reg_.folders(), "b", diagnostics_));
  EXPECT_EQ(edits_brain_ids(stored()), std::vector<std::string>{"a"});
  EXPECT_TRUE(stored().folders.empty());
}

TEST_F(RegistryEditsTest, RecordingAConnectedVault) {
  CorpusConfig config = base_config();
  config.brains[0].id = "lab";
  config.active_brain_id = "lab";

  // The folder is already recorded as "lab": the id stays, the rest is the record's.
  ConnectedBrain record = edits_brain("x", a_, std::nullopt, "Renamed");
  // The stored entry has ChatsInbox and qv_a, so ReadOnly and the empty contract id can only come
  // from this record.
  record.perms = TavrinPerms::ReadOnly;
  auto id = vault::check_linked_library(config, record, false);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "lab");
  // The updated entry moves to the end: the list was lab, b and is now b, lab.
  EXPECT_EQ(edits_brain_ids(config), (std::vector<std::string>{"b", "lab"}));
  EXPECT_EQ(config.brains[1].label, "Renamed");
  EXPECT_EQ(config.brains[1].tavrin_id, std::nullopt);
  EXPECT_EQ(config.brains[1].perms, TavrinPerms::ReadOnly);

  // A folder already recorded with qv_a is refused under another contract id, and the main vault's
  // folder cannot also be a connected vault.
  CorpusConfig unchanged = base_config();
  EXPECT_EQ(vault::check_linked_library(unchanged, edits_brain("", a_, "qv_other"), false).error(),
            vault::kDifferentVault);
  EXPECT_EQ(vault::check_linked_library(unchanged, edits_brain("", vault_, "qv_main"), false).error(),
            vault::kAlreadyTheVault);

  // With an empty id, one is made from the label: "My Vault!" gives my-vault, and the second vault
  // with that label gets my-vault-2. The last argument is true only for the second call, which
  // makes that vault active.
  CorpusConfig fresh = base_config();
  fresh.active_brain_id.reset();
  auto first =
      vault::check_linked_library(fresh, edits_brain("", reg_.make_vault("m1", "qv_m1"), "qv_m1", "My Vault!"), false);
  auto second =
      vault::check_linked_library(fresh, edits_brain("", reg_.make_vault("m2", "qv_m2"), "qv_m2", "My Vault!"), true);
  EXPECT_EQ(first.value_or("?"), "my-vault");
  EXPECT_EQ(second.value_or("?"), "my-vault-2");
  EXPECT_EQ(fresh.active_brain_id, "my-vault-2");
}

// Vault "a" leaves the connected list to become the main vault, the old main vault is appended in
// its place, and the active mark moves on to "b".
TEST_F(RegistryEditsTest, RetargetingToTheActiveConnectedVaultKeepsThePreviousVaultConnected) {
  write(base_config());
  auto previous_id = vault::retarget_config_to_vault(reg_.folders(), a_, false, diagnostics_);
  ASSERT_TRUE(previous_id) << previous_id.error();
  CorpusConfig config = stored();
  EXPECT_EQ(config.corpus.abs_path, a_.string());
  // The result has two layers, an error or an optional id, which is why the id is reached with two
  // dereferences below.
  ASSERT_TRUE(previous_id->has_value());
  EXPECT_EQ(edits_brain_ids(config), (std::vector<std::string>{"b", **previous_id}));
  EXPECT_EQ(config.brains[1].abs_path, vault_.string());
  // The configuration holds no contract id for the main vault, so this one has to come from the
  // tavrin.json in its folder.
  EXPECT_EQ(config.brains[1].tavrin_id, "qv_main");
  EXPECT_EQ(config.active_brain_id, "b");
}

TEST_F(RegistryEditsTest, RetargetingToTheSameVaultOnlyChangesItsAdoptedFlag) {
  CorpusConfig config = base_config();
  // A linked folder that points at the main vault itself. Retargeting drops it, so two folders
  // become one.
  config.folders.push_back(CorpusRoot{"again", "Vault", vault_.string(), false});
  write(config);
  auto previous_id = vault::retarget_config_to_vault(reg_.folders(), vault_, true, diagnostics_);
  ASSERT_TRUE(previous_id) << previous_id.error();
  // No vault was displaced, so there is no id to report, yet the call still succeeds.
  EXPECT_EQ(*previous_id, std::nullopt);
  EXPECT_TRUE(stored().corpus.adopted);
  EXPECT_EQ(edits_brain_ids(stored()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stored().folders.size(), 1u);
}

TEST_F(RegistryEditsTest, CarryingSettingsNeverReplacesTheNewVaultsOwn) {
  // make_folder returns the .velkin folder it made, so parent_path steps back up to the vault
  // around it.
  fs::path previous = reg_.make_folder("prev/.velkin").parent_path();
  testing_support::write_file(previous / ".velkin/settings.json", R"({"theme":"dark"})");
  // This folder has no .velkin yet, so carrying the settings must create it as well.
  fs::path next = reg_.make_folder("next");
  ASSERT_TRUE(store::carry_vault_settings(previous, next));
  EXPECT_EQ(testing_support::read_file(next / ".velkin/settings.json"), R"({"theme":"dark"})");

  fs::path own = reg_.make_folder("own/.velkin").parent_path();
  testing_support::write_file(own / ".velkin/settings.json", R"({"theme":"light"})");
  // Keeping the existing settings counts as success, not as an error.
  ASSERT_TRUE(store::carry_vault_settings(previous, own));
  EXPECT_EQ(testing_support::read_file(own / ".velkin/settings.json"), R"({"theme":"light"})");
}

class MoveVaultContentsTest : public ::testing::Test {
 protected:
  // Puts four entries at the top level, .velkin, a.md, b and z.md, so a move can fail after some
  // of them have already gone.
  void SetUp() override {
    tmp_.write("vault/a.md", "a");
    tmp_.write("vault/b/c.md", "c");
    tmp_.write("vault/.velkin/index.json", "{}");
    tmp_.write("vault/z.md", "z");
  }
  fs::path vault() const { return tmp_ / "vault"; }
  testing_support::TempDir tmp_;
};

// A hidden file does not stop the target from counting as empty, and it stays beside what arrives.
// The vault's own hidden folder moves too, and the emptied vault folder itself remains.
TEST_F(MoveVaultContentsTest, MovesEverythingBesideTheNewFoldersHiddenFiles) {
  tmp_.write("new/.hidden", "h");
  ASSERT_TRUE(vault::move_vault_contents(vault(), tmp_ / "new"));
  EXPECT_TRUE(fs::is_empty(vault()));
  EXPECT_EQ(testing_support::tree_snapshot(tmp_ / "new"),
            (std::map<std::string, std::string>{{".hidden", "h"},
                                                {".velkin", "<folder>"},
                                                {".velkin/index.json", "{}"},
                                                {"a.md", "a"},
                                                {"b", "<folder>"},
                                                {"b/c.md", "c"},
                                                {"z.md", "z"}}));
}

// Covers a target with a visible file, a target inside the vault, and a target whose hidden
// .velkin clashes with the vault's own. One snapshot at the end shows that none of the three
// attempts moved anything.
TEST_F(MoveVaultContentsTest, RefusesBeforeMovingAnything) {
  const auto before = testing_support::tree_snapshot(vault());
  tmp_.write("visible/x.md", "x");
  tmp_.write("hidden-clash/.velkin/other", "theirs");
  EXPECT_EQ(vault::move_vault_contents(vault(), tmp_ / "visible").error(), vault::kMoveNeedsEmptyFolder);
  EXPECT_EQ(vault::move_vault_contents(vault(), vault() / "b").error(), vault::kMoveInsideVault);
  EXPECT_EQ(vault::move_vault_contents(vault(), tmp_ / "hidden-clash").error(), vault::kMoveNeedsEmptyFolder);
  EXPECT_EQ(testing_support::read_file(tmp_ / "hidden-clash/.velkin/other"), "theirs");
  EXPECT_EQ(testing_support::tree_snapshot(vault()), before);
}

TEST_F(MoveVaultContentsTest, AFailedMovePutsBackWhatAlreadyMoved) {
  const auto before = testing_support::tree_snapshot(vault());
  testing_support::FaultyFileSystem faulty;
  // The error is injected through the file system argument, so no real permissions have to change.
  // EACCES is the code behind the "Permission denied" text checked below.
  faulty.fail(testing_support::FaultyFileSystem::Call::rename_noreplace, 3, EACCES);
  auto moved = vault::move_vault_contents(vault(), tmp_ / "new", faulty);
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("Permission denied"), std::string::npos) << moved.error();
  // rfind with position 0 can match only at the start, so this tests the prefix of the message.
  EXPECT_EQ(moved.error().rfind("couldn't move ", 0), 0u) << moved.error();
  EXPECT_EQ(testing_support::tree_snapshot(vault()), before);
  // The target did not exist before the call. It remains as an empty folder after the entries are
  // put back.
  EXPECT_TRUE(fs::is_empty(tmp_ / "new"));
}

}  // namespace
