// Choosing a notes folder, switching to a connected vault and refreshing a
// vault, through the save handshake; moving a plain vault into an empty
// folder whole or not at all.
#include "vault/vault_switching.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "vault_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using vault_host_testing::VaultWorld;

// Takes one copy of the lines before searching, so that both iterators belong to the same vector.
bool logged(const VaultWorld& world, const std::string& line) {
  auto lines = const_cast<VaultWorld&>(world).log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "False" means that nothing changed. The empty log shows that the check comes before the save
// handshake, so windows are not disturbed for a choice without effect.
TEST(ChooseFolder, TheCurrentVaultAnswersFalseBeforeAnyWindowSaves) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  ASSERT_TRUE(world.grants->authorize(a));
  auto changed = vault::corpus_choose_folder_blocking(world.host, a);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_FALSE(*changed);
  EXPECT_TRUE(world.log.lines().empty());
}

// The two ways to get a folder differ: without a path the picker opens, and its title is logged,
// while a path passed in must have been granted earlier. The second folder exists and is empty, so
// only the missing grant can refuse it.
TEST(ChooseFolder, ACancelledPickerAndAnUngrantedPathChangeNothing) {
  VaultWorld world;
  auto cancelled = vault::corpus_choose_folder_blocking(world.host, std::nullopt);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"pick Choose your notes folder"}));
  auto ungranted = vault::corpus_choose_folder_blocking(world.host, world.make_empty("x"));
  ASSERT_FALSE(ungranted);
  EXPECT_EQ(ungranted.error(), "this operation requires a folder selected in Velkin's native picker");
}

// Choosing an empty folder for a plain, adopted vault moves the vault there. Its notes leave the
// old folder, its settings arrive with them, and the new place is recorded as the application's
// own vault, no longer adopted.
TEST(ChooseFolder, AnEmptyFolderReceivesThePlainVaultAndItsSettingsAndOpensAsTheVault) {
  VaultWorld world;
  fs::path a = world.make_plain("a");
  fs::create_directories(a / ".velkin");
  testing_support::write_file(a / ".velkin" / "settings.json", R"({"theme": "dark"})");
  world.write_registry(a, true);
  world.open_root("default", a, true);
  fs::path fresh = world.make_empty("fresh");
  // The file that macOS leaves in folders does not stop a folder from counting as empty.
  testing_support::write_file(fresh / ".DS_Store", "x");
  world.picked = fresh;

  auto changed = vault::corpus_choose_folder_blocking(world.host, std::nullopt);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_TRUE(fs::exists(fresh / "plan.md"));
  EXPECT_FALSE(fs::exists(a / "plan.md"));
  EXPECT_EQ(testing_support::read_file(fresh / ".velkin" / "settings.json"), R"({"theme": "dark"})");
  EXPECT_EQ(world.active_root(), fs::canonical(fresh));
  EXPECT_FALSE(world.registry_file().corpus.adopted);
  EXPECT_TRUE(logged(world, "save"));
  EXPECT_TRUE(logged(world, "vault-changed"));
}

// A folder with content is opened where it is and marked as adopted. The current vault stays
// whole, so this choice changes which folder is active and moves no files.
TEST(ChooseFolder, ANonEmptyPlainFolderOpensAdoptedAndNothingMoves) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  fs::path plain = world.make_plain("plain");
  ASSERT_TRUE(world.grants->authorize(plain));

  ASSERT_TRUE(vault::corpus_choose_folder_blocking(world.host, plain));
  EXPECT_TRUE(fs::exists(a / "wiki" / "note.md"));
  EXPECT_TRUE(world.registry_file().corpus.adopted);
  EXPECT_EQ(world.active_root(), fs::canonical(plain));
}

// Starts from the same kind of setup as the successful move, but the windows fail to save. The
// handshake's sentence is passed on unchanged, and with the notes still in place and the target
// still empty, the move can only come after a successful save.
TEST(ChooseFolder, AFailedHandshakeChangesNothing) {
  VaultWorld world;
  fs::path a = world.make_plain("a");
  world.write_registry(a, true);
  world.open_root("default", a, true);
  fs::path fresh = world.make_empty("fresh");
  world.picked = fresh;
  world.save_failure = "Velkin did not quit because main did not save";
  auto changed = vault::corpus_choose_folder_blocking(world.host, std::nullopt);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), *world.save_failure);
  EXPECT_TRUE(fs::exists(a / "plan.md"));
  EXPECT_TRUE(fs::is_empty(fresh));
}

// Each refusal has to come before the first file moves, so both sides are checked for their old
// content. A hidden file blocks the move when the vault has one of the same name, here .gitignore,
// since moving would overwrite it.
TEST(MoveVaultContentsIntoANewFolder, ARefusedTargetMovesNothing) {
  testing_support::TempDir tmp;
  tmp.write("vault/a.md", "a");
  tmp.write("vault/.gitignore", "mine\n");
  struct Case {
    const char* what;
    const char* target_file;  // put into the target first; null for none
    const char* target;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"visible file there", "new/x.md", "new", "Pick an empty folder — velkin won't merge into existing files."},
      {"hidden namesake there", "new/.gitignore", "new",
       "Pick an empty folder — velkin won't merge into existing files."},
      {"inside the vault", nullptr, "vault/sub", "Choose a folder that isn't inside the current notes folder."},
  };
  for (const Case& c : cases) {
    // Only the target is cleared between cases. The vault is shared by all of them, so a file
    // moved by one case would be missed by the next.
    fs::remove_all(tmp / "new");
    if (c.target_file != nullptr) tmp.write(c.target_file, "theirs\n");
    // In the third case the target "vault/sub" does not exist yet, so the check must work on the
    // path alone. Moving a folder into its own inside could not succeed.
    auto moved = vault::move_vault_contents(tmp / "vault", tmp / c.target);
    ASSERT_FALSE(moved) << c.what;
    EXPECT_EQ(moved.error(), c.sentence) << c.what;
    EXPECT_EQ(tmp.read("vault/a.md"), "a") << c.what;
    EXPECT_EQ(tmp.read("vault/.gitignore"), "mine\n") << c.what;
    if (c.target_file != nullptr) {
      EXPECT_EQ(tmp.read(c.target_file), "theirs\n") << c.what;
    }
  }
}

// A name that fits the vault's path but not the new folder's (which is near
// the system's path limit) fails halfway: what went over comes back.
TEST(MoveVaultContentsIntoANewFolder, AFailureHalfwayMovesEverythingBack) {
  testing_support::TempDir tmp;
  tmp.write("vault/a.md", "a");
  tmp.write("vault/b/c.md", "c");
  // The name has 204 bytes, below the usual limit of 255 for a single name, so the vault can hold
  // it. It also sorts after "a.md" and "b".
  const std::string long_name = "z" + std::string(200, 'z') + ".md";
  tmp.write("vault/" + long_name, "z");
  fs::path target = tmp.path();
  while (target.string().size() < 3880) target /= std::string(200, 'd');
  // Each step adds 201 characters, so the length ends between 3880 and 4080. From a temporary path
  // of 20 characters, 20 steps give 4040: "a.md" still fits with 4045, but the long name would
  // need 4245, past Linux's limit of 4096.
  fs::create_directories(target);

  auto moved = vault::move_vault_contents(tmp / "vault", target);
  ASSERT_FALSE(moved);
  // The error names the entry that failed. The checks after it cover a file, a folder with content
  // and the emptied target, so nothing is left divided between the two places.
  EXPECT_TRUE(moved.error().starts_with("couldn't move " + long_name + ": ")) << moved.error();
  EXPECT_EQ(tmp.read("vault/a.md"), "a");
  EXPECT_EQ(tmp.read("vault/b/c.md"), "c");
  EXPECT_TRUE(fs::is_empty(target));
}

// The folder "lab" carries the id "qv_lab", but the registry recorded "qv_other" for it. The path
// alone is not enough: a different vault now standing in that place is refused. The empty log
// shows that both refusals come before the save handshake.
TEST(SwitchVault, UnknownIdsAndChangedVaultsAreRefusedBeforeAnyWindowSaves) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::path lab = world.make_vault("lab", "qv_lab");
  world.write_registry(a, false, {{"lab", lab, "qv_other"}});
  world.open_root("default", a);

  auto unknown = vault::corpus_switch_vault_blocking(world.host, "nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), vault::kNoSuchConnectedVault);
  auto changed = vault::corpus_switch_vault_blocking(world.host, "lab");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), vault::kDifferentVaultRefusal);
  EXPECT_TRUE(world.log.lines().empty());
}

// Switching swaps roles. The root "default" now points at lab, the former vault stays open as the
// connected root "a", and the id "lab" is gone.
TEST(SwitchVault, AConnectedVaultBecomesTheVaultWithTheCurrentSettings) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::create_directories(a / ".velkin");
  testing_support::write_file(a / ".velkin" / "settings.json", R"({"theme": "dark"})");
  fs::path lab = world.make_vault("lab", "qv_lab");
  world.write_registry(a, false, {{"lab", lab, "qv_lab"}});
  world.open_root("default", a);
  world.open_root("lab", lab);

  auto changed = vault::corpus_switch_vault_blocking(world.host, "lab");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(world.active_root(), fs::canonical(lab));
  // The settings come from the vault being left, so the application looks the same after the
  // switch.
  EXPECT_EQ(testing_support::read_file(lab / ".velkin" / "settings.json"), R"({"theme": "dark"})");
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"a", "default"}));
  EXPECT_EQ(world.log.lines().front(), "save");
}

// A refresh of the active vault saves, resets the organizer and tells the windows. For a connected
// vault only the save is logged, which makes the fourth line.
TEST(RefreshVault, TheActiveVaultIsReopenedAndAnnouncedAConnectedOneQuietly) {
  VaultWorld world;
  auto [a, lab] = world.open_vault_a_and_lab();

  ASSERT_TRUE(vault::refresh_vault_blocking(world.host, "default"));
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"save", "organizer reset", "vault-changed"}));
  ASSERT_TRUE(vault::refresh_vault_blocking(world.host, "lab"));
  EXPECT_EQ(world.log.lines().size(), 4u);
  EXPECT_EQ(world.log.lines().back(), "save");

  struct Case {
    const char* id;
    std::string sentence;
  };
  // Registers "shut" without opening it. That separates two refusals: "nope" is not in the
  // registry at all, while "shut" is there but has no open root.
  world.write_registry(a, false, {{"lab", lab, "qv_lab"}, {"shut", world.make_vault("shut", "qv_s"), "qv_s"}});
  for (const Case& c : std::vector<Case>{{"nope", std::string(vault::kNoSuchConnectedVault)},
                                         {"shut", std::string(vault::kConnectedVaultNotOpen)}}) {
    auto refused = vault::refresh_vault_blocking(world.host, c.id);
    ASSERT_FALSE(refused) << c.id;
    EXPECT_EQ(refused.error(), c.sentence);
  }
  // "lab" is still registered and open, so a missing folder gets its own sentence, different from
  // the two above.
  fs::remove_all(lab);
  auto gone = vault::refresh_vault_blocking(world.host, "lab");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), vault::kConnectedFolderUnavailable);
}

// With the folder gone there is nothing to save into, so no "save" is logged. The lines are those
// of recovery without a connected vault to take over, and the call still succeeds because recovery
// has dealt with the loss.
TEST(RefreshVault, AVanishedActiveVaultHandsOverToRecoveryAndSucceeds) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  fs::remove_all(a);
  ASSERT_TRUE(vault::refresh_vault_blocking(world.host, "default"));
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"brief stopped", "organizer reset", "vault-changed"}));
}

}  // namespace
