// Live activation: opening a new folder or promoting a connected vault as the
// active vault, with the registry file, the open roots, the watcher, the
// scope and the event changing together; and refusals that change nothing,
// corpus.json included.
#include "vault/vault_activation.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "vault_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using vault_host_testing::VaultWorld;

// Reads the raw text rather than the parsed config, so a rewrite that only changed formatting or
// key order would also show up as a difference.
std::string activation_bytes(const fs::path& file) { return testing_support::read_file(file); }

TEST(VaultActivation, ANewContractFolderBecomesTheVaultAndThePreviousOneStaysConnected) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::path b = world.make_vault("b", "qv_b");
  world.write_registry(a, false);
  // The root with id "default" is the active vault. Activation has to free that id before the new
  // folder can take it.
  world.open_root("default", a);

  auto changed = vault::activate_vault_path_live(world.host, b, false);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(world.active_root(), fs::canonical(b));
  // The store of the previous vault stays open but moves from "default" to "a", the same id that
  // its new entry in corpus.json gets below.
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"a", "default"}));
  vault::CorpusConfig config = world.registry_file();
  EXPECT_EQ(config.corpus.abs_path, b.string());
  // The registry was written without connected vaults, so this one entry was added by the
  // activation itself.
  ASSERT_EQ(config.brains.size(), 1u);
  EXPECT_EQ(config.brains[0].id, "a");
  // The order is part of the contract: organizer and brief work for the old vault ends first, then
  // scope and watcher are set up, and the event comes last so that listeners find the new vault in
  // place. The scope receives the canonical folder, the watcher the path as it was passed.
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"organizer reset", "brief stopped",
                                                         "scope " + fs::canonical(b).string(),
                                                         "watch live " + b.string(), "vault-changed"}));
}

TEST(VaultActivation, ThePlainPreviousVaultIsClosedWhenTheFileKeepsNoEntryForIt) {
  VaultWorld world;
  fs::path a = world.make_plain("a");
  fs::path b = world.make_vault("b", "qv_b");
  // The vault is adopted, without a tavrin.json id, and has no connected entry. With no entry to
  // keep it under, its root is closed instead of being renamed as in the test above.
  world.write_registry(a, true);
  world.open_root("default", a, true);

  ASSERT_TRUE(vault::activate_vault_path_live(world.host, b, false));
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default"}));
  EXPECT_TRUE(world.registry_file().brains.empty());
}

// False is a success value meaning "already active", distinct from an error. That is why each form
// is checked twice, first for success and then for the value.
TEST(VaultActivation, TheActiveFolderUnderAnyPathFormAnswersFalseAndDoesNothing) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  world.write_registry(a, false);
  world.open_root("default", a);
  fs::create_directory_symlink(a, world.path("link"));
  const std::string before = activation_bytes(world.config() / "corpus.json");

  // The trailing slash and the symlink differ from the stored path as text, so a plain string
  // comparison would take them for new folders and swap the vault with itself.
  for (const fs::path& form : {a, fs::path(a.string() + "/"), world.path("link")}) {
    auto changed = vault::activate_vault_path_live(world.host, form, false);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_FALSE(*changed) << form;
  }
  // An empty log shows that no organizer reset, watcher start or event happened for any of the
  // three forms.
  EXPECT_TRUE(world.log.lines().empty());
  EXPECT_EQ(activation_bytes(world.config() / "corpus.json"), before);
}

TEST(VaultActivation, AConnectedVaultIsPromotedWithoutANewStoreOrWatcher) {
  VaultWorld world;
  fs::path a = world.make_plain("a");
  fs::path lab = world.make_vault("lab", "qv_lab");
  world.write_registry(a, true, {{"lab", lab, "qv_lab"}});
  world.open_root("default", a, true);
  world.open_root("lab", lab);
  // The connected root is made read-only first, so that the check after the promotion can show
  // that the active vault ends up writable.
  ASSERT_TRUE(world.registry->with_root("lab", [](store::CorpusStore& s) {
    s.set_read_only(true);
    return base::Status{};
  }));

  auto changed = vault::activate_vault_path_live(world.host, lab, false);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  // "lab" is gone as an id because its root now answers as "default". The plain vault "a" had no
  // entry in the file and is closed.
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default"}));
  EXPECT_EQ(world.active_root(), fs::canonical(lab));
  // The outer result fails if there is no default root and the inner value is false if it is
  // read-only, so both are tested below.
  auto writable = world.registry->with_root("default", [](store::CorpusStore& s) {
    return base::Result<bool>(!s.read_only());
  });
  EXPECT_TRUE(writable && *writable);
  // Compared with opening a new folder, the "scope" and "watch" lines are missing: the lab folder
  // was already connected.
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"organizer reset", "brief stopped", "vault-changed"}));
  // The promoted vault loses its connected entry, since it would otherwise be listed both as the
  // vault and as a connection.
  EXPECT_TRUE(world.registry_file().brains.empty());
}

TEST(VaultActivation, WithoutAnActiveRootTheNewFolderIsInstalledAsDefault) {
  VaultWorld world;
  // Neither corpus.json nor an open root exists here, so the activation has to create the registry
  // file as well as the root.
  fs::path b = world.make_vault("b", "qv_b");
  ASSERT_TRUE(vault::activate_vault_path_live(world.host, b, false));
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default"}));
  EXPECT_EQ(world.registry_file().corpus.abs_path, b.string());
}

// The previous vault's entry in corpus.json carries an id that another open
// root already uses: it cannot stay open under it, so the activation is
// refused — and corpus.json must still name the vault in use.
TEST(VaultActivation, ARefusedActivationLeavesCorpusJsonByteForByte) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::path b = world.make_vault("b", "qv_b");
  fs::path other = world.make_vault("other", "qv_other");
  // The file lists the active folder "a" under id "x", so "x" is the id it would have to take once
  // it stops being "default".
  world.write_registry(a, false, {{"x", a, "qv_a"}});
  world.open_root("default", a);
  // The open root "x" holds a different folder, so renaming "default" to "x" would collide with
  // it.
  world.open_root("x", other);
  const std::string before = activation_bytes(world.config() / "corpus.json");

  auto changed = vault::activate_vault_path_live(world.host, b, false);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), vault::kUnsafeOutgoingRoute);
  EXPECT_EQ(activation_bytes(world.config() / "corpus.json"), before);
  EXPECT_EQ(world.active_root(), fs::canonical(a));
  EXPECT_EQ(world.root_ids(), (std::vector<std::string>{"default", "x"}));
  // The refusal comes before the first side effect: not even the organizer has been reset.
  EXPECT_TRUE(world.log.lines().empty());
}

TEST(VaultActivation, RefusalsBeforeTheSwapChangeNothing) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  world.write_registry(a, false);
  world.open_root("default", a);
  const std::string before = activation_bytes(world.config() / "corpus.json");

  // A folder that cannot be opened.
  auto missing = vault::activate_vault_path_live(world.host, world.path("gone"), true);
  EXPECT_FALSE(missing);
  // The organizer's transition lock is poisoned.
  fs::path b = world.make_vault("b", "qv_b");
  // Replaces the host's lock hook with one that fails, so the activation stops although folder "b"
  // itself is a valid vault.
  world.host.hold_organizer_transition = []() -> base::Result<std::unique_lock<std::mutex>> {
    return base::fail(std::string(vault::kTransitionLockPoisoned));
  };
  auto poisoned = vault::activate_vault_path_live(world.host, b, false);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), vault::kTransitionLockPoisoned);

  // Checked once after both refusals, so a change made by either of them would be caught here.
  EXPECT_EQ(activation_bytes(world.config() / "corpus.json"), before);
  EXPECT_EQ(world.active_root(), fs::canonical(a));
  EXPECT_TRUE(world.log.lines().empty());
}

TEST(VaultActivation, AFolderWithoutAWatcherStillBecomesTheVault) {
  VaultWorld world;
  fs::path b = world.make_vault("b", "qv_b");
  // This replacement reports failure as a status and writes nothing to the log. The activation
  // must still succeed and put the reason into the diagnostics stream, in brackets.
  world.host.start_watcher = [](store::WatcherKind, const fs::path&, std::shared_ptr<store::SuppressSet>) {
    return base::Status(base::fail("watch: no room"));
  };
  ASSERT_TRUE(vault::activate_vault_path_live(world.host, b, false));
  EXPECT_EQ(world.diagnostics.str(),
            "velkin: new active vault has no live watcher (watch: no room) — refresh remains available\n");
}

TEST(VaultActivation, TheWelcomeNoteIsFoundByItsBareId) {
  VaultWorld world;
  fs::path b = world.make_vault("b", "qv_b");
  testing_support::write_file(b / "Welcome to Velkin.md", "---\nid: 01HZZZZZZZZZZZZZZZZZZZZZZZ\n---\n# Welcome\n");
  // Before any activation there is no default root, so the lookup reports that instead of a
  // missing note.
  EXPECT_EQ(vault::welcome_note_wire_id(*world.registry).error(), "corpus root unavailable: default");
  ASSERT_TRUE(vault::activate_vault_path_live(world.host, b, false));
  auto id = vault::welcome_note_wire_id(*world.registry);
  ASSERT_TRUE(id) << id.error();
  // A colon would mark an id with a root prefix. A note in the default root must come back without
  // one.
  EXPECT_EQ(id->find(':'), std::string::npos);
  EXPECT_FALSE(id->empty());
}

}  // namespace
