// Filing into areas, the areas' index notes, the two names of an item and
// the alias clean-up, by command name against a vault and a linked vault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// `lines` goes in raw just before the closing fence, so it must be empty or end in a newline;
// otherwise the `---` would join the last property and the front matter would not close. The
// timestamps are fixed, which keeps every note's text predictable.
std::string filing_note(std::string_view id, std::string_view lines, std::string_view body) {
  return fmt::format("---\nid: {}\ncreated: 2026-01-01T00:00:00Z\nupdated: 2026-01-01T00:00:00Z\n{}---\n{}", id, lines,
                     body);
}

// Compared as a whole string, so a change to the command's wording, dash included, has to be made
// here too.
constexpr std::string_view kLibrarianOff = "This vault's Librarian is off \u2014 nothing files or enriches it.";

// Sets up two roots for every test. A bare id such as `IDEA` is looked up in `default`, while
// `work:W` addresses the linked root.
class VaultFilingCommandsTest : public VaultCommandsTest {
 protected:
  VaultFilingCommandsTest() {
    add_root("default", "vault", true);
    add_root("work", "work", true);
  }
};

TEST_F(VaultFilingCommandsTest, FilerMoveAndFileNoteAnswerTheRootsOwnIdsAndPaths) {
  write("vault/wiki/_inbox/idea.md", filing_note("IDEA", "area: Projects\n", "# Idea\n"));
  write("vault/wiki/_inbox/mum.md", filing_note("MUM", "area: PEOPLE/family\n", "# Mum\n"));
  write("vault/wiki/_inbox/bad.md", filing_note("BAD", "area: people/strangers\n", "# Bad\n"));
  write("vault/wiki/_inbox/blank.md", filing_note("BLANK", "area:   \n", "# Blank\n"));
  write("vault/wiki/_inbox/up.md", filing_note("UP", "area: ../x\n", "# Up\n"));
  write("vault/wiki/_inbox/top.md", filing_note("TOP", "", "# Top\n"));
  write("work/wiki/_inbox/w.md", filing_note("W", "area: Ops\n", "# W\n"));

  struct Case {
    std::string command;
    std::string args;
    std::string answer;  // the reply's text
    bool ok;
  };
  // The rows run in order against the same files, so order matters: the second IDEA row is refused
  // only because the first has already moved the note. `PEOPLE/family` must land in
  // `People/Family`, so the folder's casing wins over the note's, whereas `people/strangers` is
  // refused. An area of spaces counts as no area at all, not as an invalid one. Answers are JSON
  // text, which is why the quotes sit inside the raw strings.
  const std::vector<Case> cases = {
      {"corpus_file_note", R"({"id":"IDEA"})", R"("wiki/Projects/idea.md")", true},
      {"corpus_file_note", R"({"id":"IDEA"})", R"("already in wiki/Projects")", false},
      {"corpus_file_note", R"({"id":"MUM"})", R"("wiki/People/Family/mum.md")", true},
      {"corpus_file_note", R"({"id":"BAD"})", R"("invalid area: people/strangers")", false},
      {"corpus_file_note", R"({"id":"UP"})", R"("invalid area: ../x")", false},
      {"corpus_file_note", R"({"id":"BLANK"})", R"("note has no `area` to file into")", false},
      // A linked root's path comes back bare.
      {"corpus_file_note", R"({"id":"work:W"})", R"("wiki/Ops/w.md")", true},
      {"corpus_filer_move", R"({"id":"TOP","targetFolder":"notes"})",
       R"x("the Librarian may only write the vault's Library (refused: notes)")x", false},
      {"corpus_filer_move", R"({"id":"TOP","targetFolder":"wiki/_inbox"})", R"("already in wiki/_inbox")", false},
  };
  // `reply_text` renders successes and failures alike, so the `ok` flag is checked separately; a
  // refusal with the right words but returned as a success would still fail here.
  for (const Case& c : cases) {
    auto reply = call(c.command, c.args);
    EXPECT_EQ(reply.has_value(), c.ok) << c.args;
    EXPECT_EQ(commands::reply_text(reply), c.answer) << c.args;
  }
  // Both moves of TOP were refused, one for a target outside `wiki` and one for the folder it was
  // already in, so the file must not have moved.
  EXPECT_TRUE(fs::exists(tmp_ / "vault/wiki/_inbox/top.md"));

  // The summary of a move in a linked root carries no root prefix.
  auto moved = call("corpus_filer_move", R"({"id":"work:W","targetFolder":"wiki"})");
  // An assert, because the next lines dereference the reply. The note starts from `wiki/Ops`,
  // where the table's `work:W` row filed it.
  ASSERT_TRUE(moved) << commands::reply_text(moved);
  EXPECT_EQ((*moved)["id"], "W");
  EXPECT_EQ((*moved)["folderId"], "wiki");
  EXPECT_TRUE(fs::exists(tmp_ / "work/wiki/w.md"));
}

TEST_F(VaultFilingCommandsTest, AreaIndexesAreWrittenAndRemovedInTheActiveVault) {
  // The body decides the action: text writes `_index.md`, an empty body removes it. Both answer
  // `null`, so the disk has to be checked to tell them apart.
  ASSERT_EQ(commands::reply_text(call("corpus_write_index", R"({"area":"Projects","body":"# Projects\n"})")), "null");
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/wiki/Projects/_index.md"), "# Projects\n");
  EXPECT_FALSE(fs::exists(tmp_ / "work/wiki/Projects"));

  ASSERT_EQ(commands::reply_text(call("corpus_write_index", R"({"area":"Projects","body":""})")), "null");
  EXPECT_FALSE(fs::exists(tmp_ / "vault/wiki/Projects/_index.md"));
  // Removing an index that is not there creates nothing.
  ASSERT_EQ(commands::reply_text(call("corpus_write_index", R"({"area":"Empty","body":""})")), "null");
  EXPECT_FALSE(fs::exists(tmp_ / "vault/wiki/Empty"));

  // An index takes a single folder name, so `a/b` is refused here although filing accepts a nested
  // area like `PEOPLE/family`. The error repeats the area untrimmed, spaces included.
  for (std::string_view area : {"a/b", "..", "   "}) {
    Json args = {{"area", area}, {"body", "x"}};
    EXPECT_EQ(call_json("corpus_write_index", args), failure(fmt::format("invalid area: {}", area))) << area;
  }
}

TEST_F(VaultFilingCommandsTest, WithTheLibrarianOffNothingIsFiled) {
  // The note below is the same one that files successfully in the first test, so the refusals can
  // be put down to this setting.
  write("vault/.velkin/settings.json", R"({"brainEnabled":false})");
  write("vault/wiki/_inbox/idea.md", filing_note("IDEA", "area: Projects\n", "# Idea\n"));
  EXPECT_EQ(call("corpus_file_note", R"({"id":"IDEA"})"), failure(std::string(kLibrarianOff)));
  EXPECT_EQ(call("corpus_filer_move", R"({"id":"IDEA","targetFolder":"wiki"})"), failure(std::string(kLibrarianOff)));
  EXPECT_EQ(call("corpus_write_index", R"({"area":"Projects","body":"x"})"), failure(std::string(kLibrarianOff)));
  EXPECT_TRUE(fs::exists(tmp_ / "vault/wiki/_inbox/idea.md"));
}

TEST_F(VaultFilingCommandsTest, AnItemIsNamedByItsIdOrByItsPath) {
  write("vault/wiki/note.md", filing_note("N1", "", "# Note\n"));
  write("vault/storage/excalidraw/plan.excalidraw", R"({"type":"excalidraw","elements":[]})");
  write("work/wiki/w.md", filing_note("W1", "", "# W\n"));

  struct Case {
    std::string command;
    std::string arg;
    std::string answer;
  };
  // Unlike the filing replies, these keep the `work:` prefix, so an answer can be passed back in
  // as a reference. The drawing has no id of its own and resolves to its path.
  const std::vector<Case> cases = {
      {"corpus_resolve_ref", "wiki/note.md", R"("N1")"},
      {"corpus_resolve_ref", "N1", R"("N1")"},
      {"corpus_resolve_ref", "storage/excalidraw/plan.excalidraw", R"("storage/excalidraw/plan.excalidraw")"},
      {"corpus_resolve_ref", "work:wiki/w.md", R"("work:W1")"},
      {"corpus_resolve_ref", "nowhere", R"("note not found: nowhere")"},
      {"corpus_note_path", "N1", R"("wiki/note.md")"},
      {"corpus_note_path", "work:W1", R"("work:wiki/w.md")"},
      {"corpus_note_path", "GONE", R"("note not found: GONE")"},
  };
  for (const Case& c : cases) {
    // The two commands read their argument under different keys.
    Json args = {{c.command == "corpus_resolve_ref" ? "target" : "id", c.arg}};
    EXPECT_EQ(commands::reply_text(call_json(c.command, args)), c.answer) << c.command << " " << c.arg;
  }
}

TEST_F(VaultFilingCommandsTest, AliasCleanupCountsThenRemovesLeftovers) {
  write("vault/wiki/alpha.md", filing_note("A", "aliases: [\"Untitled\", \"Proj\", \"Alpha plan\"]\n",
                                           "# Project Alpha\n"));
  write("vault/wiki/beta.md", filing_note("B", "aliases: [\"Untitled (2)\", \"Bet\"]\n", "# Beta\nsee [[bet|the beta]]\n"));
  write("vault/wiki/gamma.md", filing_note("G", "aliases: [\"Gamma\", \"Something else\"]\n", "# Gamma\n"));

  // The three leftovers are `Untitled` and `Proj` (a beginning of "Project Alpha") in alpha, and
  // `Untitled (2)` in beta. `Bet` is likewise a beginning of "Beta", but `[[bet|the beta]]` links
  // to it, ignoring case, so it is kept and counted in `keptLinked`. Gamma adds nothing to any
  // count.
  const std::string dry = R"({"notes":2,"aliases":3,"keptLinked":1})";
  std::string before = testing_support::read_file(tmp_ / "vault/wiki/alpha.md");
  EXPECT_EQ(commands::reply_text(call("corpus_alias_cleanup", R"({"apply":false})")), dry);
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/wiki/alpha.md"), before);

  EXPECT_EQ(commands::reply_text(call("corpus_alias_cleanup", R"({"apply":true})")), dry);
  // Matching the complete line shows that both leftovers are gone, not just that `Alpha plan`
  // survived.
  EXPECT_NE(testing_support::read_file(tmp_ / "vault/wiki/alpha.md").find("aliases: [\"Alpha plan\"]\n"),
            std::string::npos);
  std::string beta = testing_support::read_file(tmp_ / "vault/wiki/beta.md");
  EXPECT_NE(beta.find("aliases: [\"Bet\"]\n"), std::string::npos) << beta;
  // A second count finds nothing left to remove, yet `keptLinked` stays 1 because `Bet` is still
  // there and still linked.
  EXPECT_EQ(commands::reply_text(call("corpus_alias_cleanup", R"({"apply":false})")),
            R"({"notes":0,"aliases":0,"keptLinked":1})");
}

TEST_F(VaultFilingCommandsTest, AliasCleanupInAReadOnlyVaultOnlyCounts) {
  // Counting must still work in a read-only vault; only `apply` is refused.
  store("default").set_read_only(true);
  write("vault/wiki/alpha.md", filing_note("A", "aliases: [\"Untitled\"]\n", "# Alpha\n"));
  EXPECT_EQ(commands::reply_text(call("corpus_alias_cleanup", R"({"apply":false})")),
            R"({"notes":1,"aliases":1,"keptLinked":0})");
  EXPECT_EQ(call("corpus_alias_cleanup", R"({"apply":true})"),
            failure("this vault is connected read-only \u2014 allow writes in Settings \u2192 Location first"));
}

}  // namespace
