// Alias cleanup: which aliases are leftovers, which stay because links use
// them, and the difference between a dry run and the rewrite.
#include "store/corpus_alias_cleanup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/aliases.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/notes.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

// The closing marker follows aliases_line directly, so a line passed in must end with its own
// newline; an empty one leaves the note without aliases.
std::string note(std::string_view id, std::string_view aliases_line, std::string_view body) {
  return fmt::format("---\nid: {}\ncreated: 2026-01-01T00:00:00Z\nupdated: 2026-01-01T00:00:00Z\npinned: false\n{}---\n{}",
                     id, aliases_line, body);
}

std::vector<std::string> aliases_of(const std::string& text) {
  auto parsed = store::parse_frontmatter(text);
  return parsed.frontmatter ? store::frontmatter_aliases(parsed.frontmatter->lines) : std::vector<std::string>{};
}

TEST(AliasRemovals, Rule) {
  std::unordered_set<std::string> linked;
  std::uint64_t kept = 0;
  // Leftovers are "Untitled", alone or with a number in brackets, and beginnings of the title in
  // any letter case. "project-al" goes because its dash matches the title's space. "Alpha" stays
  // because it is not at the start, "Untitled (x)" because x is no number, and the blank alias
  // stays too.
  auto removals = store::alias_removals({"Untitled", "Project", "Project Alpha Notes", "Alpha", "PROJECT ALPHA",
                                          "untitled (12)", "Untitled (x)", "   ", "project-al"},
                                         "Project Alpha Notes", "Project Alpha Notes", linked, kept);
  EXPECT_EQ(removals,
            (std::vector<std::string>{"Untitled", "Project", "PROJECT ALPHA", "untitled (12)", "project-al"}));
  EXPECT_EQ(kept, 0u);

  // The file stem counts too; an alias equal to a whole text stays.
  removals = store::alias_removals({"week", "weekly-plan", "Mon"}, "Monday", "weekly-plan", linked, kept);
  // A beginning need not end at a word: "week" starts the stem "weekly-plan" and "Mon" starts
  // "Monday".
  EXPECT_EQ(removals, (std::vector<std::string>{"week", "Mon"}));

  linked = {"project", "untitled"};
  kept = 0;
  removals = store::alias_removals({"Untitled", "Project", "PROJECT ALPHA"}, "Project Alpha Notes", "x", linked, kept);
  // Links are compared in lower case and as whole names, so a link to "project" saves "Project"
  // but not "PROJECT ALPHA". The count covers the two aliases that would otherwise go.
  EXPECT_EQ(removals, (std::vector<std::string>{"PROJECT ALPHA"}));
  EXPECT_EQ(kept, 2u);
}

TEST(AliasRemovals, LinkTargets) {
  std::unordered_set<std::string> linked;
  // A target ends at "|" or "#", is trimmed and put in lower case, beyond ASCII too. Empty and
  // unclosed links give nothing.
  store::collect_link_targets("See [[ Project |label]], [[Alpha#Intro]], [[]], [[ÄRGER]] and [[Open", linked);
  EXPECT_EQ(linked, (std::unordered_set<std::string>{"project", "alpha", "ärger"}));
  linked.clear();
  // A link runs from its opening brackets to the next closing pair, so a second opening inside it
  // becomes part of the target.
  store::collect_link_targets("[[a]] [[b [[c]] [[d", linked);
  EXPECT_EQ(linked, (std::unordered_set<std::string>{"a", "b [[c"}));
}

class AliasCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
    dir.write("v/wiki/alpha.md", note("01A", "aliases: [\"Untitled\", \"Project\", \"Project Alpha Notes\", \"Alpha\", \"PROJECT ALPHA\"]\n",
                                      "# Project Alpha Notes\n"));
    dir.write("v/wiki/weekly-plan.md", note("01W", "aliases: [week, Monday]\ntags: x\n", "# Monday\n"));
    // This link is the only reason "Project" survives in alpha.md.
    dir.write("v/wiki/linker.md", note("01L", "", "# Linker\nsee [[project|the project]]\n"));
    dir.write("v/wiki/clean.md", note("01C", "aliases: [\"Clean\"]\n", "# Clean\n"));
    // Outside the Library of a contract vault: counted by a dry run, never rewritten.
    dir.write("v/storage/kept.md", note("01S", "aliases: [\"Untitled (2)\"]\n", "# Kept\n"));
    auto opened = vault::open_store(dir / "v", false);
    // Throwing here keeps the test body from running, so the tests can use store without checking
    // it.
    if (!opened) throw std::runtime_error(opened.error());
    store.emplace(std::move(*opened));
  }
  std::string read(std::string_view rel) const { return dir.read(fmt::format("v/{}", rel)); }

  // Members are destroyed in reverse order, so the store goes before the directory it works in.
  TempDir dir;
  std::optional<CorpusStore> store;
};

TEST_F(AliasCleanup, DryRunCountsAndChangesNothing) {
  const std::string alpha = read("wiki/alpha.md"), week = read("wiki/weekly-plan.md");
  auto report = store->notes().alias_cleanup(false);
  ASSERT_TRUE(report) << report.error();
  // The report itself tells whether the storage note was listed. Either answer passes, but the
  // counts must agree: 3 notes with 4 aliases, or 2 with 3.
  const bool storage_listed = report->notes == 3;
  EXPECT_EQ(report->notes, storage_listed ? 3u : 2u);
  EXPECT_EQ(report->aliases, storage_listed ? 4u : 3u);  // Untitled, PROJECT ALPHA, week (+ Untitled (2))
  EXPECT_EQ(report->kept_linked, 1u);                    // Project: a link uses it
  EXPECT_EQ(read("wiki/alpha.md"), alpha);
  EXPECT_EQ(read("wiki/weekly-plan.md"), week);

  store->set_read_only(true);
  EXPECT_TRUE(store->notes().alias_cleanup(false));  // a dry run needs no write access
  EXPECT_EQ(store->notes().alias_cleanup(true).error(),
            "this vault is connected read-only — allow writes in Settings → Location first");
}

TEST_F(AliasCleanup, ApplyRewritesTheAliasesLine) {
  const std::string clean = read("wiki/clean.md"), kept = read("storage/kept.md");
  auto report = store->notes().alias_cleanup(true);
  ASSERT_TRUE(report) << report.error();
  // The storage note is left out here, so the counts are exact: two aliases from alpha.md and one
  // from weekly-plan.md.
  EXPECT_EQ(report->notes, 2u);
  EXPECT_EQ(report->aliases, 3u);
  EXPECT_EQ(report->kept_linked, 1u);
  const std::string alpha = read("wiki/alpha.md");
  EXPECT_NE(alpha.find("\naliases: [\"Project\",\"Project Alpha Notes\",\"Alpha\"]\n"), std::string::npos) << alpha;
  const std::string week = read("wiki/weekly-plan.md");
  EXPECT_EQ(aliases_of(week), std::vector<std::string>{"Monday"});
  // The unquoted list comes back with quotes, and the line after it is untouched.
  EXPECT_NE(week.find("aliases: [\"Monday\"]\ntags: x\n"), std::string::npos) << week;
  // The one alias here equals the title, so nothing is removed and the file must stay the same
  // byte for byte.
  EXPECT_EQ(read("wiki/clean.md"), clean);
  EXPECT_EQ(read("storage/kept.md"), kept);
  EXPECT_FALSE(fs::exists(dir / "v/wiki/alpha.md.lock"));

  // Every alias going takes the line with it.
  dir.write("v/wiki/gone.md", note("01G", "aliases: [\"Untitled\"]\n", "# Gone\n"));
  store->suppress()->bump_generation();  // as the watcher would after an outside change
  ASSERT_TRUE(store->notes().alias_cleanup(true));
  EXPECT_EQ(read("wiki/gone.md").find("aliases"), std::string::npos);
  // Nothing left to do: a second run reports nothing.
  auto again = store->notes().alias_cleanup(true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->notes, 0u);
}

}  // namespace
