// What the organizer reads of a vault: one note's facts, the areas, the
// Markdown files under a folder and the two filtered walks.
#include "organizer/note_facts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/clock.h"
#include "base/fnv1a.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr std::string_view kPrivateKey = "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----\n";

class NoteFactsRead : public ::testing::Test {
 protected:
  fs::path root() const { return dir.path() / "v"; }
  void note(std::string_view rel, std::string_view text) const { dir.write("v/" + std::string(rel), text); }
  organizer::NoteFacts facts(std::string_view rel) {
    auto read = organizer::read_note_facts(root(), rel, clock);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : organizer::NoteFacts{};
  }
  TempDir dir;
  base::FakeClock clock{base::WallTime(std::chrono::system_clock::now())};
};

TEST_F(NoteFactsRead, SplitsFrontMatterFieldsAndHashes) {
  const std::string text =
      "---\nid: 01ID\ncreated: 2024\ntags: [a, b]\n  summary :  first \nsummary: second\nnote line\nlocked: true\n---\n"
      "# Big Title\nbody text\n";
  note("wiki/a.md", text);
  organizer::NoteFacts f = facts("wiki/a.md");
  EXPECT_EQ(f.rel, "wiki/a.md");
  EXPECT_EQ(f.id, "01ID");
  EXPECT_EQ(f.body, "# Big Title\nbody text\n");
  EXPECT_EQ(f.title, "Big Title");
  EXPECT_EQ(f.body_hash, base::hex16(base::fnv1a64(f.body)));
  EXPECT_EQ(f.hash, base::hex16(base::fnv1a64(text)));
  EXPECT_EQ(f.fields, (std::map<std::string, std::string>{
                          {"id", "01ID"}, {"created", "2024"}, {"tags", "[a, b]"}, {"summary", "second"},
                          {"locked", "true"}}));
  EXPECT_TRUE(f.locked);
  EXPECT_FALSE(f.secure);
  EXPECT_FALSE(f.marked_secure);
}

TEST_F(NoteFactsRead, WithoutFrontMatterTheBodyIsTheWholeText) {
  note("wiki/plain.md", "just text\n");
  organizer::NoteFacts f = facts("wiki/plain.md");
  EXPECT_FALSE(f.id);
  EXPECT_TRUE(f.fields.empty());
  EXPECT_FALSE(f.locked);
  EXPECT_EQ(f.body, "just text\n");
  EXPECT_EQ(f.body_hash, f.hash);
  note("wiki/empty-id.md", "---\nid:\n---\nx");
  EXPECT_FALSE(facts("wiki/empty-id.md").id);
}

TEST_F(NoteFactsRead, SecureByMarkContentOrKeyword) {
  struct Case {
    std::string rel;
    std::string text;
    bool secure;
    bool marked;
  };
  dir.write("v/.velkin/settings.json", R"({"librarianRules":{"secureKeywords":["bank pin"]}})");
  const std::vector<Case> cases = {
      {"wiki/m.md", "---\nsecure: yes\n---\nx", true, true},
      {"wiki/f.md", "---\nsecure: false\n---\nx", false, false},
      {"wiki/k.md", "---\nid: 1\n---\n" + std::string(kPrivateKey), true, false},
      {"wiki/t.md", "# My Bank PIN\nx", true, false},
      {"wiki/Bank pin codes.md", "# Other\nx", true, false},
      {"wiki/pin bank.md", "# Other\nx", false, false},
  };
  for (const Case& c : cases) {
    note(c.rel, c.text);
    organizer::NoteFacts f = facts(c.rel);
    EXPECT_EQ(f.secure, c.secure) << c.rel;
    EXPECT_EQ(f.marked_secure, c.marked) << c.rel;
  }
}

TEST_F(NoteFactsRead, KeywordsFollowSettingsChangesAndAMissingFileMeansNone) {
  note("wiki/t.md", "# Salary review\nx");
  EXPECT_FALSE(facts("wiki/t.md").secure);
  dir.write("v/.velkin/settings.json", R"({"librarianRules":{"secureKeywords":["salary"]}})");
  EXPECT_TRUE(facts("wiki/t.md").secure);
  dir.write("v/.velkin/settings.json", R"({"librarianRules":{"secureKeywords":["other"]}})");
  // A new modification time, even within the same second.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root() / ".velkin/settings.json").c_str(), times, 0), 0);
  EXPECT_FALSE(facts("wiki/t.md").secure);
  fs::remove(root() / ".velkin/settings.json");
  EXPECT_FALSE(facts("wiki/t.md").secure);
}

TEST_F(NoteFactsRead, LinkedOrUnreadableNotesAreRefused) {
  dir.write("outside.md", std::string(kPrivateKey));
  fs::create_directories(root() / "wiki");
  fs::create_symlink(dir.path() / "outside.md", root() / "wiki/link.md");
  fs::create_directory_symlink(dir.path(), root() / "wiki/linked-folder");
  note("wiki/latin1.md", "caf\xe9");
  for (const char* rel : {"wiki/link.md", "wiki/linked-folder/outside.md", "wiki/missing.md", "../outside.md"}) {
    auto read = organizer::read_note_facts(root(), rel, clock);
    EXPECT_FALSE(read) << rel;
  }
  auto latin = organizer::read_note_facts(root(), "wiki/latin1.md", clock);
  ASSERT_FALSE(latin);
  EXPECT_EQ(latin.error(), "read wiki/latin1.md: stream did not contain valid UTF-8");
  auto missing = organizer::read_note_facts(root(), "wiki/missing.md", clock);
  EXPECT_TRUE(missing.error().starts_with("read wiki/missing.md: ")) << missing.error();
}

TEST_F(NoteFactsRead, ModifiedAgoFromTheFileTimeAndZeroInTheFuture) {
  note("wiki/a.md", "x");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root() / "wiki/a.md").c_str(), times, 0), 0);
  clock.set_wall(base::WallTime(std::chrono::seconds(1'000'000'090)));
  EXPECT_EQ(facts("wiki/a.md").modified_ago, std::chrono::seconds(90));
  clock.set_wall(base::WallTime(std::chrono::seconds(999'999'000)));
  EXPECT_EQ(facts("wiki/a.md").modified_ago, std::chrono::nanoseconds(0));
}

TEST(NoteFactsAreas, FoldersUnderWikiWithTheirFirstProseLine) {
  TempDir dir;
  const fs::path root = dir.path();
  for (const char* folder : {"wiki/_inbox", "wiki/.git", "wiki/Templates", "wiki/templates", "wiki/Work", "wiki/Home"}) {
    fs::create_directories(root / folder);
  }
  dir.write("wiki/notes.md", "x");
  dir.write("wiki/Work/_index.md",
            "---\nid: 1\n---\n# Work\n<!-- generated -->\n| a | b |\n\n   Everything for the job.  \nmore\n");
  dir.write("wiki/Home/_index.md", "# Home\n| only | table |\n");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "wiki/Linked");
  EXPECT_EQ(organizer::list_areas(root), (std::vector<organizer::AreaEntry>{
                                             {"Home", ""}, {"Work", "Everything for the job."}, {"templates", ""}}));
  EXPECT_TRUE(organizer::list_areas(root / "nothing-here").empty());
}

TEST(NoteFactsWalks, CollectsMarkdownRecursivelyAndFiltersLockedAndSecure) {
  TempDir dir;
  const fs::path root = dir.path();
  dir.write("wiki/Work/a.md", "---\nid: A1\nsummary: About a\n---\n# Alpha\n");
  dir.write("wiki/Work/deep/b.md.md", "# Beta\n");
  dir.write("wiki/Work/locked.md", "---\nlocked: true\n---\n# L\n");
  dir.write("wiki/Work/secret.md", "---\nsecure: true\n---\n# S\n");
  dir.write("wiki/Work/_index.md", "# Work\n");
  dir.write("wiki/Work/.hidden/c.md", "# C\n");
  dir.write("wiki/Work/.d.md", "# D\n");
  dir.write("wiki/Work/e.MD", "# E\n");
  dir.write("outside.md", "# O\n");
  fs::create_symlink(root / "outside.md", root / "wiki/Work/link.md");

  std::vector<std::string> paths;
  organizer::collect_markdown(root, "wiki/Work", paths);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"wiki/Work/_index.md", "wiki/Work/a.md", "wiki/Work/deep/b.md.md",
                                             "wiki/Work/locked.md", "wiki/Work/secret.md"}));
  organizer::collect_markdown(root, "wiki/none", paths);
  EXPECT_EQ(paths.size(), 5u);

  paths.push_back("wiki/Work/missing.md");
  EXPECT_EQ(organizer::fileable_notes(paths, root),
            (std::vector<std::pair<std::string, std::string>>{{"wiki/Work/a.md", "a"}, {"wiki/Work/deep/b.md.md", "b"}}));
  EXPECT_EQ(organizer::index_rows(paths, root),
            (std::vector<organizer::IndexRow>{{"A1", "Alpha", "About a"}, {"wiki/Work/deep/b.md.md", "Beta", ""}}));
}

}  // namespace
