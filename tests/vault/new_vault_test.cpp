// Creating a vault: the exact skeleton, files and bytes, the marker and the
// settings, the activation and the welcome note's id; folders that are not
// empty are refused; a user's .gitignore keeps its lines.
#include "vault/new_vault.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "support/temp_dir.h"
#include "vault/welcome_lessons.h"
#include "vault_host_fixture.h"

namespace {

namespace fs = std::filesystem;
using vault_host_testing::VaultWorld;

// Lists a vault as sorted relative paths, with a slash after each folder, so that one comparison
// catches missing, extra and wrongly typed entries alike.
std::vector<std::string> new_vault_tree(const fs::path& root) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // What the store makes when it opens the vault is not the skeleton's.
    if (rel.starts_with(".velkin/") && rel != ".velkin/settings.json") continue;
    if (rel == ".obsidian" || rel.starts_with(".obsidian/")) continue;
    // The slash is added after the filters. The folder .velkin itself therefore does not match the
    // prefix ".velkin/" and stays in the list, while its contents other than settings.json are
    // left out.
    entries.push_back(rel + (it->is_directory() ? "/" : ""));
  }
  // Directory iteration has no defined order. Sorting compares bytes, which puts dot names first
  // and upper case before lower case: .gitignore, MAP.md, archive/.
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(NewVault, AnEmptyFolderBecomesAVaultWithTheExactSkeletonAndIsActivated) {
  VaultWorld world;
  fs::path root = world.make_empty("fresh");
  // The grant for the folder is given before the call, as in the other tests here that create or
  // import a vault.
  ASSERT_TRUE(world.grants->authorize(root));

  auto id = vault::corpus_init_tavrin_blocking(world.host, root, true);
  ASSERT_TRUE(id) << id.error();
  EXPECT_FALSE(id->empty());
  EXPECT_EQ(id->find(':'), std::string::npos);

  EXPECT_EQ(new_vault_tree(root),
            (std::vector<std::string>{".gitignore", ".velkin/", ".velkin/settings.json", "MAP.md",
                                      "Welcome to Velkin.md", "archive/", "chats/", "history/", "identity/",
                                      "inbox.md", "personality/", "storage/", "tavrin.json", "trash/", "wiki/",
                                      "wiki/_inbox/", "wiki/_secure/"}));
  EXPECT_EQ(testing_support::read_file(root / "inbox.md"), "# Inbox\n\n<!-- entries below this line -->\n");
  EXPECT_EQ(testing_support::read_file(root / "MAP.md"), "# MAP\n\nThe index of this Velkin vault.\n");
  EXPECT_EQ(testing_support::read_file(root / ".gitignore"), "storage/\n.velkin/\n");
  // The welcome note: the first lesson's body, with only the front matter
  // the store gives a note it indexes.
  std::string welcome = testing_support::read_file(root / "Welcome to Velkin.md");
  EXPECT_TRUE(welcome.ends_with(vault::welcome::catalog().front().body));
  EXPECT_EQ(testing_support::read_file(root / ".velkin" / "settings.json"),
            "{\n  \"brainEnabled\": true,\n  \"sidebarCollapsed\": false,\n  \"sidebarMode\": \"notes\",\n"
            "  \"sidebarView\": \"home\",\n  \"v\": 1\n}\n");

  // The match results point into this string, so it must be a named variable that lives as long as
  // they are used.
  const std::string marker = testing_support::read_file(root / "tavrin.json");
  std::smatch m;
  // The whole file has to match, including key order, indentation and the final newline. The id
  // pattern requires a version 4 UUID after qv_: the third group starts with 4, the fourth with 8,
  // 9, a or b.
  ASSERT_TRUE(std::regex_match(
      marker, m,
      std::regex("\\{\n  \"apps\": \\{\n    \"velkin\": \\{\n      \"connectedAt\": \"([^\"]+)\",\n"
                 "      \"role\": \"chat-system\"\n    \\}\n  \\},\n  \"contract\": \"3\\.8\",\n"
                 "  \"createdAt\": \"([^\"]+)\",\n  \"id\": \"qv_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                 "[0-9a-f]{12}\",\n  \"selfHeal\": true\n\\}\n")))
      << marker;
  // Both times must come out equal, so the marker cannot carry two separate readings of the clock
  // that happen to differ.
  EXPECT_EQ(m[1], m[2]);

  // The active root is held in canonical form, so the expected path is resolved as well in case
  // the temporary folder is reached through a link.
  EXPECT_EQ(world.active_root(), fs::canonical(root));
  // Only the two ends of the log are fixed: saving comes first and the change notice last, and
  // what lies between is left open.
  EXPECT_EQ(world.log.lines().front(), "save");
  EXPECT_EQ(world.log.lines().back(), "vault-changed");
}

TEST(NewVault, HiddenEntriesStayAndAUsersGitignoreAndSettingsKeepTheirContent) {
  VaultWorld world;
  fs::path a = world.make_vault("a", "qv_a");
  fs::create_directories(a / ".velkin");
  // These settings belong to the vault that is open beforehand. The new vault takes over the theme
  // but not vaultWelcomeSeen, which would otherwise mark its welcome as already seen.
  testing_support::write_file(a / ".velkin" / "settings.json", R"({"theme": "dark", "vaultWelcomeSeen": true})");
  world.write_registry(a, false);
  world.open_root("default", a);
  fs::path root = world.make_empty("fresh");
  // The last line has no newline. Adding storage/ directly would give ".velkin/storage/", so a
  // line break must come first, and .velkin/ must not be added a second time.
  testing_support::write_file(root / ".gitignore", "node_modules/\n.velkin/");
  // Hidden entries do not count as content, so the folder is still accepted as empty.
  fs::create_directories(root / ".git");
  ASSERT_TRUE(world.grants->authorize(root));

  auto id = vault::corpus_init_tavrin_blocking(world.host, root, false);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(testing_support::read_file(root / ".gitignore"), "node_modules/\n.velkin/\nstorage/\n");
  EXPECT_TRUE(fs::is_directory(root / ".git"));
  auto settings = base::Json::parse(testing_support::read_file(root / ".velkin" / "settings.json"));
  EXPECT_EQ(settings["theme"], "dark");
  // The open vault's settings have no such key; the value comes from the false passed to the call.
  EXPECT_EQ(settings["brainEnabled"], false);
  EXPECT_FALSE(settings.contains("vaultWelcomeSeen"));
  // The default settings carry "v": 1, but settings taken over from another vault are not topped
  // up with it.
  EXPECT_FALSE(settings.contains("v"));
}

TEST(NewVault, AFolderWithVisibleEntriesIsRefusedAfterTheHandshakeAndNothingIsCreated) {
  VaultWorld world;
  fs::path root = world.make_plain("full");
  ASSERT_TRUE(world.grants->authorize(root));
  auto id = vault::corpus_init_tavrin_blocking(world.host, root, true);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), vault::kPickEmptyFolder);
  // The save step runs before the folder is judged, so it is logged even for a refusal, and no
  // change notice follows.
  EXPECT_EQ(world.log.lines(), (std::vector<std::string>{"save"}));
  EXPECT_FALSE(fs::exists(root / "tavrin.json"));

  // A second run on a created vault is refused the same way.
  fs::path fresh = world.make_empty("fresh");
  ASSERT_TRUE(world.grants->authorize(fresh));
  ASSERT_TRUE(vault::corpus_init_tavrin_blocking(world.host, fresh, true));
  // The first run left visible entries such as inbox.md, so the vault now fails the same emptiness
  // check and is not set up twice.
  auto again = vault::corpus_init_tavrin_blocking(world.host, fresh, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), vault::kPickEmptyFolder);
}

// Text that is valid JSON but not an object, and text that does not parse, both lead to the full
// defaults, the same bytes a new vault gets when there is nothing to take over.
TEST(NewVault, SettingsThatAreNotAnObjectStartOver) {
  for (std::string_view held : {"[]", "null", "{oops", ""}) {
    EXPECT_EQ(vault::new_vault_settings_text(held, true),
              "{\n  \"brainEnabled\": true,\n  \"sidebarCollapsed\": false,\n  \"sidebarMode\": \"notes\",\n"
              "  \"sidebarView\": \"home\",\n  \"v\": 1\n}\n")
        << held;
  }
}

TEST(NewVault, ImportingACopyActivatesItAsItsKindSays) {
  VaultWorld world;
  fs::path source = world.make_plain("notes");
  fs::path destination = world.make_empty("copy");
  ASSERT_TRUE(world.grants->authorize(source));
  ASSERT_TRUE(world.grants->authorize(destination));
  auto imported = vault::import_vault_copy_blocking(world.host, source, destination);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(fs::exists(destination / "plan.md"));
  EXPECT_EQ(world.active_root(), fs::canonical(destination));
  // The source has no marker, so its copy is registered as an adopted folder.
  EXPECT_TRUE(world.registry_file().corpus.adopted);

  // The source is not empty either, but the sentence expected is the one about a separate
  // destination, which tells the user what is actually wrong.
  auto same = vault::import_vault_copy_blocking(world.host, source, source);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "Choose a separate destination outside the source vault.");
}

}  // namespace
