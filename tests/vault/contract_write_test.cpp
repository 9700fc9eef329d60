/*
 * Exercises the rules that decide where a write into a vault may go. A requested root must first
 * match a registered folder, then that folder must be writable, and lastly the relative path must
 * lie in one of three permitted areas and pass through no symbolic link. Each test builds its
 * folders and registry in a Vaults fixture, whose load_registry hands out the config as it stands
 * at the time of the call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "contract_write_fixture.h"
#include "vault/contract_write.h"

namespace {
namespace fs = std::filesystem;
using contract_testing::Vaults;
using vault::TavrinPerms;

// Builds the expected message with the path exactly as the caller gave it, so "/" or
// "./chats/a.md" must appear in the error without being normalised.
std::string refusal(std::string_view rel) {
  return "velkin only writes chats, Library intake, and secure notes here — the rest of this vault's reference "
         "layer is read-only (refused: " +
         std::string(rel) + ")";
}

// Matching goes by whole path components and by exact case: "chats2/a.md" and "Chats/a.md" are
// refused although they resemble "chats". Leading and doubled slashes are tolerated, but a leading
// "./" is not. Two dots anywhere cause a refusal, even inside a plain file name such as "a..b.md".
TEST(ContractWriteRules, AllowsOnlyTheThreeAreas) {
  struct Case {
    const char* rel;
    bool allowed;
  } cases[] = {
      {"chats", true},
      {"chats/a.md", true},
      {"/chats/a.md", true},
      {"///chats", true},
      {"chats//a.md", true},
      {"chats/archive/a.md", true},
      {"wiki/_inbox", true},
      {"wiki/_inbox/note.md", true},
      {"wiki/_secure", true},
      {"wiki/_secure/x.md", true},
      {"", false},
      {"/", false},
      {"chats2/a.md", false},
      {"./chats/a.md", false},
      {"wiki/_inboxes/a.md", false},
      {"wiki/other/a.md", false},
      {"wiki", false},
      {"MAP.md", false},
      {".velkin/chat-folders.json", false},
      {"chats/../MAP.md", false},
      {"chats/a..b.md", false},
      {"wiki/_secure/..", false},
      {"Chats/a.md", false},
  };
  for (const auto& c : cases) {
    auto status = vault::check_writable_rel(c.rel);
    EXPECT_EQ(status.has_value(), c.allowed) << c.rel;
    // The error may be read only when the status holds one; without the second condition a wrongly
    // allowed path would reach error() on a success.
    if (!c.allowed && !status) {
      EXPECT_EQ(status.error(), refusal(c.rel));
    }
  }
}

// Resolving is about registration, not permission, so a read-only linked vault and an unmarked
// linked folder are accepted as well.
TEST(ContractRootResolution, AcceptsEveryRegisteredRootByCanonicalPath) {
  Vaults v;
  std::string active = v.active_contract_vault();
  auto brain = v.make_vault("brain");
  v.add_brain(brain, TavrinPerms::ReadOnly);
  fs::create_directories(v.dir / "plain");
  v.add_folder(v.dir / "plain");
  fs::create_symlink(v.dir / "vault", v.dir / "link-to-vault");

  EXPECT_EQ(vault::resolve_root(v.env, active), fs::path(active));
  EXPECT_EQ(vault::resolve_root(v.env, brain.string()), brain);
  EXPECT_EQ(vault::resolve_root(v.env, (v.dir / "plain").string()), v.dir / "plain");
  // The link is not in the registry; it matches because its canonical path is that of the active
  // vault, and that canonical path is what comes back.
  EXPECT_EQ(vault::resolve_root(v.env, (v.dir / "link-to-vault").string()), fs::path(active));
  EXPECT_EQ(vault::resolve_root(v.env, active + "/"), fs::path(active));

  fs::create_directories(v.dir / "stranger");
  std::string stranger = (v.dir / "stranger").string();
  EXPECT_EQ(vault::resolve_root(v.env, stranger).error(), "not a registered vault root: " + stranger);
  EXPECT_EQ(vault::resolve_root(v.env, "").error(), "not a registered vault root: ");
  // A path below a registered root does not count as the root itself.
  EXPECT_EQ(vault::resolve_root(v.env, (v.dir / "vault/sub").string()).error(),
            "not a registered vault root: " + (v.dir / "vault/sub").string());

  // The config still lists this vault after its folder is deleted, so being listed is not enough:
  // the folder must also exist.
  fs::remove_all(brain);
  EXPECT_EQ(vault::resolve_root(v.env, brain.string()).error(), "not a registered vault root: " + brain.string());
}

// A linked vault needs both the ChatsInbox permission and a marker file to be writable. The three
// refused roots each miss a part: closed_brain the permission, unmarked_brain the marker, and
// folder is listed as a linked folder instead of a vault.
TEST(ContractRootResolution, DecidesWhichRootsAreWritable) {
  Vaults v;
  std::string active = v.active_contract_vault();
  auto open_brain = v.make_vault("open-brain", R"({"id":"qv_b","contract":"3.9"})");
  auto closed_brain = v.make_vault("closed-brain");
  auto unmarked_brain = v.dir / "unmarked-brain";
  fs::create_directories(unmarked_brain);
  auto folder = v.make_vault("linked-folder");  // a marker does not make a linked folder writable
  v.add_brain(open_brain, TavrinPerms::ChatsInbox);
  v.add_brain(closed_brain, TavrinPerms::ReadOnly);
  v.add_brain(unmarked_brain, TavrinPerms::ChatsInbox);
  v.add_folder(folder);

  EXPECT_EQ(vault::writable_root(v.env, active), fs::path(active));
  // A linked vault's version is not examined: linking decided its permission.
  EXPECT_EQ(vault::writable_root(v.env, open_brain.string()), open_brain);
  for (const auto& refused : {closed_brain, unmarked_brain, folder}) {
    EXPECT_EQ(vault::writable_root(v.env, refused.string()).error(), "this vault is read-only for Velkin")
        << refused;
    // The same roots still resolve, which shows that the refusal concerns writing and not
    // registration.
    EXPECT_TRUE(vault::resolve_root(v.env, refused.string())) << refused;
  }
  // An unregistered root gets the registration error, not the read-only one, so callers can tell
  // the two apart.
  EXPECT_EQ(vault::writable_root(v.env, (v.dir / "elsewhere").string()).error(),
            "not a registered vault root: " + (v.dir / "elsewhere").string());
}

TEST(ContractRootResolution, TheActiveVaultMustBeAContractVaultInRange) {
  struct Case {
    const char* marker;  // nullptr: no tavrin.json
    bool writable;
  } cases[] = {
      {R"({"id":"qv_a","contract":"3.8"})", true},
      {R"({"id":"qv_a","contract":"3.4"})", true},
      {R"({"id":"qv_a","contract":"3.9"})", false},
      {R"({"id":"qv_a","contract":"3.3"})", false},
      {R"({"id":"qv_a"})", false},
      {R"({"id":"xx_a","contract":"3.8"})", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    Vaults v;
    fs::create_directories(v.dir / "vault");
    if (c.marker) v.dir.write("vault/tavrin.json", c.marker);
    v.config.corpus.abs_path = (v.dir / "vault").string();
    // Listed as a writable linked vault too: the active vault's own rule wins.
    v.add_brain(v.dir / "vault", TavrinPerms::ChatsInbox);
    auto root = vault::writable_root(v.env, v.config.corpus.abs_path);
    EXPECT_EQ(root.has_value(), c.writable) << (c.marker ? c.marker : "no marker");
    // Reading stays possible in each case, whatever the marker says about writing.
    EXPECT_TRUE(vault::resolve_root(v.env, v.config.corpus.abs_path));
  }
}

// The area rule and the link rule give different errors. "chats/a.md" passes the first and fails
// the second because chats is a link leading out of the vault.
TEST(ContractRootResolution, WritableTargetRefusesLinksInsideTheVault) {
  Vaults v;
  fs::path root(v.active_contract_vault());
  fs::create_directories(v.dir / "outside");
  fs::create_directory_symlink(v.dir / "outside", root / "chats");
  EXPECT_EQ(vault::writable_target(root, "chats/a.md").error(), "refusing symlink inside the corpus: chats/a.md");
  EXPECT_EQ(vault::writable_target(root, "MAP.md").error(), refusal("MAP.md"));
  // Nothing has created the wiki folder, so a target is granted even when its parent folders do
  // not exist yet.
  auto inbox = vault::writable_target(root, "wiki/_inbox/n.md");
  ASSERT_TRUE(inbox) << inbox.error();
  EXPECT_EQ(inbox->absolute(), root / "wiki/_inbox/n.md");
}

}  // namespace
