// Seeding the welcome lessons by name: missing lessons are created in the
// lessons folder, lessons are found by title, untouched ones are upgraded and
// edited ones kept.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "support/temp_dir.h"
#include "vault/welcome_lessons.h"
#include "vault/welcome_seeding.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// These tests seed the welcome lessons into vaults of different kinds and check which notes are
// created, kept or rewritten. Entry 0 of the catalog belongs to the welcome note at the vault's
// root, which seeding reports when it is there but does not create; the later entries are files in
// the lessons folder. A lesson already present is recognised by its title, and its text is
// replaced only if its hash appears in a history of shipped texts. Most tests go through the
// command, while the upgrade test calls the seeding function directly to supply its own history.
const std::vector<vault::welcome::Entry>& lessons() { return vault::welcome::catalog(); }

class VaultWelcomeCommandsTest : public VaultCommandsTest {
 protected:
  Reply seed() { return call("corpus_seed_welcome"); }
  // Dereferences the reply, so callers must first assert that it succeeded.
  std::vector<std::string> ids(const Reply& reply) { return (*reply)["noteIds"].get<std::vector<std::string>>(); }
  // The text of the lesson file holding the note id.
  std::string lesson_text(std::string_view id) {
    for (const auto& entry : fs::directory_iterator(tmp_ / "home/wiki/Welcome")) {
      std::string text = testing_support::read_file(entry.path());
      // The newline ends the match, so OLD1 does not also find a longer id such as OLD10.
      if (text.find(fmt::format("id: {}\n", id)) != std::string::npos) return text;
    }
    // With no matching file the result is empty, so a check that some text is absent would pass as
    // well. Pair it with a check for text that must be present.
    return "";
  }
};

TEST_F(VaultWelcomeCommandsTest, AFreshVaultGetsEveryLessonOnceAndTheSameIdsAgain) {
  add_root("default", "home", /*contract=*/true);
  write("home/Welcome to Velkin.md", "---\nid: ROOT1\n---\n" + lessons()[0].body);

  Reply first = seed();
  ASSERT_TRUE(first) << first.error();
  std::vector<std::string> keys;
  // Collecting the keys in order fixes both the set of fields and their sequence in the reply.
  for (const auto& item : first->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"created", "noteIds"}));
  EXPECT_EQ((*first)["created"], true);
  // One id for the existing root note and nine for the lessons.
  ASSERT_EQ(ids(first).size(), 10u);
  EXPECT_EQ(ids(first)[0], "ROOT1");
  // Starts at 1 because entry 0 is the root note, which is not in the lessons folder.
  for (std::size_t i = 1; i < lessons().size(); ++i) {
    fs::path file = tmp_ / "home/wiki/Welcome" / lessons()[i].filename;
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_NE(testing_support::read_file(file).find(lessons()[i].body), std::string::npos) << file;
  }

  Reply second = seed();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["created"], false);
  EXPECT_EQ(ids(second), ids(first));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp_ / "home/wiki/Welcome")) ++files;
  // Still nine files after the second run, so nothing was duplicated.
  EXPECT_EQ(files, 9u);
}

TEST_F(VaultWelcomeCommandsTest, LessonsAreFoundByTitleNotByFileName) {
  add_root("default", "home", /*contract=*/true);
  // Without the root note only the lessons are answered, the first lesson's first.
  write("home/wiki/Welcome/renamed.md", "---\nid: MOVED1\n---\n" + lessons()[1].body);
  // A heading the user changed no longer names the lesson; its file name is taken.
  write("home/wiki/Welcome/" + lessons()[2].filename, "---\nid: RETITLED1\n---\n# My tasks\n");

  Reply seeded = seed();
  ASSERT_TRUE(seeded) << seeded.error();
  ASSERT_EQ(ids(seeded).size(), 9u);
  EXPECT_EQ(ids(seeded)[0], "MOVED1");
  // The renamed note already holds this lesson, so no second copy appears under the catalog's file
  // name.
  EXPECT_FALSE(fs::exists(tmp_ / "home/wiki/Welcome" / lessons()[1].filename));
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/wiki/Welcome" / lessons()[2].filename),
            "---\nid: RETITLED1\n---\n# My tasks\n");
  fs::path beside = tmp_ / "home/wiki/Welcome" / fs::path(lessons()[2].filename).stem();
  // The retitled note occupies the lesson's file name and is kept as it is, so the missing lesson
  // is created next to it with "-2" added to the stem.
  EXPECT_TRUE(fs::exists(beside.string() + "-2.md")) << beside;
}

TEST_F(VaultWelcomeCommandsTest, OnlyLessonsTheUserNeverTouchedAreUpgraded) {
  add_root("default", "home", /*contract=*/true);
  // Takes the first line with its newline, so both variants below keep the lesson's title and are
  // recognised as that lesson.
  const std::string title = lessons()[1].body.substr(0, lessons()[1].body.find('\n') + 1);
  const std::string shipped_before = title + "An earlier release's text.\n";
  const std::string edited = title + "My own notes.\n";
  write("home/wiki/Welcome/a.md", "---\nid: OLD1\n---\n" + shipped_before);
  vault::welcome::History history;
  // Lists the older text as one that was shipped, which marks a note with exactly this body as
  // untouched.
  history[lessons()[1].id] = {vault::welcome::content_hash(shipped_before)};

  auto seeded = vault::seed_welcome_lessons(*state_, history);
  ASSERT_TRUE(seeded) << seeded.error();
  EXPECT_EQ(seeded->note_ids.front(), "OLD1");
  // The store may give the upgraded note its title's file name.
  EXPECT_EQ(lesson_text("OLD1").find(shipped_before), std::string::npos);
  EXPECT_NE(lesson_text("OLD1").find(lessons()[1].body), std::string::npos);

  // The file is looked up by its id because the upgrade may have renamed it. Paths are collected
  // first and removed afterwards, so the folder does not change while it is being iterated.
  std::vector<fs::path> upgraded;
  for (const auto& entry : fs::directory_iterator(tmp_ / "home/wiki/Welcome")) {
    if (testing_support::read_file(entry.path()).find("id: OLD1\n") != std::string::npos) upgraded.push_back(entry.path());
  }
  for (const fs::path& file : upgraded) fs::remove(file);
  // The same id and title, but this body's hash is not in the history, so the note counts as the
  // user's own.
  write("home/wiki/Welcome/b.md", "---\nid: OLD1\n---\n" + edited);
  store("default").suppress()->bump_generation();  // as the vault's watcher would
  auto again = vault::seed_welcome_lessons(*state_, history);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/wiki/Welcome/b.md"), "---\nid: OLD1\n---\n" + edited);
}

TEST_F(VaultWelcomeCommandsTest, APlainFolderGetsThemAtItsTopLevel) {
  add_root("default", "plain");
  Reply seeded = seed();
  ASSERT_TRUE(seeded) << seeded.error();
  EXPECT_EQ(ids(seeded).size(), 9u);
  // Without the contract layout there is no wiki folder, so the lessons go to Welcome directly
  // under the root.
  EXPECT_TRUE(fs::exists(tmp_ / "plain/Welcome" / lessons()[1].filename));
}

TEST_F(VaultWelcomeCommandsTest, AReadOnlyVaultFailsAtTheFirstMissingLesson) {
  add_root("default", "home", /*contract=*/true, /*read_only=*/true);
  EXPECT_EQ(seed(), failure("this vault is connected read-only \u2014 allow writes in Settings \u2192 Location first"));
  // The refusal comes before even the lessons folder is made.
  EXPECT_FALSE(fs::exists(tmp_ / "home/wiki/Welcome"));

  poison();
  EXPECT_EQ(seed(), failure("corpus lock poisoned"));
}

TEST_F(VaultWelcomeCommandsTest, WithoutTheActiveVault) {
  add_root("work", "work");
  // A root registered under another name is not used in place of the default one.
  EXPECT_EQ(seed(), failure("corpus root unavailable: default"));
}

}  // namespace
