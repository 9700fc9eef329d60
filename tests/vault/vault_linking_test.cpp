// Linking a folder (recorded, then the application relaunches) and
// connecting a contract vault (recorded in its marker and the registry file,
// opened at once; read-only for a contract version outside the writable
// range).
#include "vault/vault_linking.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/temp_dir.h"
#include "vault/folder_detection.h"
#include "vault_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using vault_host_testing::VaultWorld;

// Pins how a folder name turns into a root id. Letters are lowercased, and runs of anything
// outside ASCII letters and digits become one dash, with none left at either end. A missing name,
// or one with nothing usable in it, falls back to "folder". A taken id gets the first free number,
// counting from 2.
TEST(LinkedFolderId, NamesBecomeIdsThatAreFree) {
  struct Case {
    std::optional<std::string> name;
    std::vector<std::string> taken;
    std::string id;
  };
  // The second name is UTF-8 for a word with two accented letters: the first accent vanishes at
  // the start, the second becomes the dash, giving "n-code". Its literal is split because the "c"
  // of "code" would otherwise be read as a further hex digit of the escape. The last row shows
  // that "default" is reserved even when the taken list is empty, since the active vault's root
  // uses that id.
  const std::vector<Case> cases = {
      {"My Notes", {}, "my-notes"},
      {"\xC3\x9Cn\xC3\xAF" "code", {}, "n-code"},
      {"---", {}, "folder"},
      {std::nullopt, {}, "folder"},
      {"My Notes", {"my-notes"}, "my-notes-2"},
      {"Notes", {"notes", "notes-2"}, "notes-3"},
      {"default", {}, "default-2"},
  };
  for (const Case& c : cases) EXPECT_EQ(vault::linked_folder_id(c.name, c.taken), c.id) << c.name.value_or("none");
}

// Adding a plain folder only changes the registry file; the folder is opened by the next launch.
// That is why the test reads the file back and looks for a relaunch in the log instead of a new
// root.
TEST(AddFolder, AGrantedFolderIsRecordedAndTheApplicationRelaunches) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  world.write_registry(a, false);
  fs::path notes = world.make_plain("My Notes");
  ASSERT_TRUE(world.grants->authorize(notes));

  auto added = vault::corpus_add_folder_blocking(world.host, notes);
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(*added);
  vault::CorpusConfig config = world.registry_file();
  ASSERT_EQ(config.folders.size(), 1u);
  EXPECT_EQ(config.folders[0].id, "my-notes");
  EXPECT_EQ(config.folders[0].label, "My Notes");
  // The canonical path is stored, so a folder reached through a link is recorded at its real
  // place.
  EXPECT_EQ(config.folders[0].abs_path, fs::canonical(notes).string());
  // The whole log is compared, so the order counts: windows save first, since the relaunch ends
  // the running application. Nothing is scoped or watched on this path.
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"save", "relaunch"}));
}

// The active vault counts as a folder already there. Success and "true" therefore mean that the
// folder is present, not that something was added; "false" is kept for a cancelled picker.
TEST(AddFolder, AFolderAlreadyThereAnswersTrueWithoutWritingOrRelaunching) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  world.write_registry(a, false);
  ASSERT_TRUE(world.grants->authorize(a));
  const std::string before = testing_support::read_file(world.config() / "corpus.json");
  auto added = vault::corpus_add_folder_blocking(world.host, a);
  ASSERT_TRUE(added);
  EXPECT_TRUE(*added);
  EXPECT_EQ(testing_support::read_file(world.config() / "corpus.json"), before);
  // The save handshake still runs for a folder that is already there; only the write and the
  // relaunch are left out.
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"save"}));

  // Without a path the picker is asked, and since `picked` was never set it answers as if the user
  // had cancelled.
  auto cancelled = vault::corpus_add_folder_blocking(world.host, std::nullopt);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
}

// The path comes from the picker here, so no separate grant is needed and the refusal comes from
// the folder check itself.
TEST(AddFolder, AFileIsNotAFolder) {
  VaultWorld world;
  testing_support::write_file(world.path("file.md"), "x");
  world.picked = world.path("file.md");
  auto added = vault::corpus_add_folder_blocking(world.host, std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), vault::kNotAFolder);
}

// Connecting works on the running application: the marker inside the vault, the registry file and
// the set of open roots all have to agree afterwards. The id "lab" comes from the folder name
// "Lab" by the same lowercasing that linked folders get.
TEST(ConnectBrain, AContractVaultIsRecordedInItsMarkerAndTheRegistryAndMounted) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  fs::path lab = world.make_vault("Lab", "qv_lab");
  ASSERT_TRUE(world.grants->authorize(lab));

  auto connected = vault::corpus_connect_brain_blocking(world.host, lab);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_TRUE(*connected);
  auto marker = base::Json::parse(testing_support::read_file(lab / "tavrin.json"));
  EXPECT_EQ(marker["apps"]["velkin"]["role"], "chat-system");
  EXPECT_TRUE(marker["apps"]["velkin"]["connectedAt"].is_string());
  vault::CorpusConfig config = world.registry_file();
  ASSERT_EQ(config.brains.size(), 1u);
  EXPECT_EQ(config.brains[0].id, "lab");
  EXPECT_EQ(config.brains[0].perms, vault::TavrinPerms::ChatsInbox);
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default", "lab"}));
  // The exact order is access scope, then watcher, then the announcement, so windows that list
  // again on "corpus-changed" find the root already reachable and watched. Unlike adding a plain
  // folder, there is neither a save nor a relaunch.
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"scope " + fs::canonical(lab).string(),
                                                         "watch linked " + fs::canonical(lab).string(),
                                                         "corpus-changed"}));

  // Again: the marker keeps its entry byte for byte; only the flag of the
  // open root is set, and the windows list again.
  const std::string marker_bytes = testing_support::read_file(lab / "tavrin.json");
  ASSERT_TRUE(vault::corpus_connect_brain_blocking(world.host, lab));
  EXPECT_EQ(testing_support::read_file(lab / "tavrin.json"), marker_bytes);
  EXPECT_EQ(world.log.lines().back(), "corpus-changed");
  // A second connection must not mount the folder again under a numbered id such as "lab-2".
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default", "lab"}));
}

// A vault outside the writable contract range is still useful for reading, so it connects, but its
// marker must stay untouched byte for byte: writing an app entry would itself be a write into a
// read-only vault.
TEST(ConnectBrain, AVaultOfAnotherContractVersionIsConnectedReadOnlyAndItsMarkerLeftAlone) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  fs::path old = world.make_vault("old", "qv_old", "2.0");
  const std::string marker_bytes = testing_support::read_file(old / "tavrin.json");
  ASSERT_TRUE(world.grants->authorize(old));

  auto connected = vault::corpus_connect_brain_blocking(world.host, old);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(testing_support::read_file(old / "tavrin.json"), marker_bytes);
  EXPECT_EQ(world.registry_file().brains.at(0).perms, vault::TavrinPerms::ReadOnly);
  // Asks the mounted store itself, so the test covers the permission in force and not just the one
  // recorded in the registry file.
  auto refused = world.registry->with_root("old", [](store::CorpusStore& store) {
    return store.ensure_writable("wiki/_inbox/new.md");
  });
  ASSERT_FALSE(refused);
}

// Both folders are granted first, so each refusal comes from the check of the vault and not from a
// missing grant. The closing look at the roots shows that neither attempt left anything mounted.
TEST(ConnectBrain, TheActiveVaultAndFoldersWithoutAMarkerAreRefused) {
  VaultWorld world;
  fs::path a = world.open_vault_a();
  fs::path plain = world.make_plain("plain");
  ASSERT_TRUE(world.grants->authorize(plain));
  ASSERT_TRUE(world.grants->authorize(a));

  auto not_vault = vault::corpus_connect_brain_blocking(world.host, plain);
  ASSERT_FALSE(not_vault);
  EXPECT_EQ(not_vault.error(), vault::kNotACompatibleVault);
  auto own = vault::corpus_connect_brain_blocking(world.host, a);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), "That folder is already your vault — it can't also be a linked library.");
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default"}));
}

}  // namespace
