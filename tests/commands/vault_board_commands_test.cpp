// The overview, board and folder commands by name, in the active vault and
// in a linked root, with wire ids in their replies.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "store/revision.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// Runs the board, folder and overview commands by name against two temporary roots and checks both
// the reply and what lands on disk. Ids without a prefix belong to the home root, ids that start
// with "work:" to the second one. For guarded writes a test makes a board, reads its revision and
// hands that revision back with the new body. This text is the exact content of a board made
// without a body, so files, bodies and revisions are compared with it byte for byte.
constexpr std::string_view kEmptyBoard =
    R"({"type":"excalidraw","version":2,"source":"velkin","elements":[],"appState":{},"files":{}})";

class VaultBoardCommandsTest : public VaultCommandsTest {
 protected:
  VaultBoardCommandsTest() {
    // The contract flag matters for where boards land: one made here with an empty folder id goes
    // to storage/excalidraw, while one made in "work:" stays at the top of that root.
    add_root("default", "home", /*contract=*/true);
    add_root("work", "work");
  }
  // Leaves out "body", so the command has to supply the empty scene itself.
  Reply create_board(std::string_view folder_id, std::string_view name) {
    return call_json("corpus_create_board", Json{{"folderId", folder_id}, {"name", name}});
  }
};

TEST_F(VaultBoardCommandsTest, BoardNamesAreCleanedAndMadeUniqueInTheLibrary) {
  // Outer spaces and a typed extension are taken off before the extension is put back, so the file
  // does not end up as Plan.excalidraw.excalidraw.
  Reply first = create_board("wiki/Ideas", "  Plan.excalidraw ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["id"], "wiki/Ideas/Plan.excalidraw");
  EXPECT_EQ((*first)["kind"], "board");
  EXPECT_EQ((*first)["folderId"], "wiki/Ideas");
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/wiki/Ideas/Plan.excalidraw"), kEmptyBoard);
  // "Plan" collides with the first board only once the extension is added; the number starts at 2
  // and goes before the extension.
  EXPECT_EQ((*create_board("wiki/Ideas", "Plan"))["id"], "wiki/Ideas/Plan-2.excalidraw");
  // A slash becomes a dash, so a board name cannot reach into a subfolder.
  EXPECT_EQ((*create_board("wiki/Ideas", "a/b"))["id"], "wiki/Ideas/a-b.excalidraw");
  EXPECT_EQ(create_board("wiki/Ideas", "   "), failure("a board needs a name"));

  // Outside the Library of a Velkin vault boards go to the storage lane.
  EXPECT_EQ((*create_board("", "Top"))["id"], "storage/excalidraw/Top.excalidraw");

  // A given body is kept; one that is no board is refused.
  Reply given = call_json("corpus_create_board",
                          Json{{"folderId", "wiki"}, {"name", "Given"}, {"body", std::string(kEmptyBoard)}});
  ASSERT_TRUE(given) << given.error();
  // An array is valid JSON but no scene; the refusal must also leave no file behind.
  EXPECT_FALSE(call_json("corpus_create_board", Json{{"folderId", "wiki"}, {"name", "Bad"}, {"body", "[]"}}));
  EXPECT_FALSE(fs::exists(tmp_ / "home/wiki/Bad.excalidraw"));
}

TEST_F(VaultBoardCommandsTest, ALinkedRootsBoardsCarryItsRootId) {
  Reply made = create_board("work:", "Sketch");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["id"], "work:Sketch.excalidraw");
  EXPECT_EQ((*made)["folderId"], "work:");
  EXPECT_TRUE(fs::exists(tmp_ / "work/Sketch.excalidraw"));

  Reply read = call("corpus_read_board", R"({"id":"work:Sketch.excalidraw"})");
  ASSERT_TRUE(read) << read.error();
  std::vector<std::string> keys;
  for (const auto& item : read->items()) keys.push_back(item.key());
  // Compared as a sequence, so a change in the order of the reply's members fails here too.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "folderId", "body", "revision", "createdAt", "updatedAt"}));
  EXPECT_EQ((*read)["id"], "work:Sketch.excalidraw");
  EXPECT_EQ((*read)["folderId"], "work:");
  EXPECT_EQ((*read)["body"], kEmptyBoard);
  EXPECT_EQ((*read)["revision"], store::revision_of(kEmptyBoard));
  // A reader that has the board as of a revision gets its text only when the board changed since.
  const std::string current = store::revision_of(kEmptyBoard);
  for (const auto& [known, sent] : std::vector<std::pair<std::string, bool>>{{current, false}, {"fnv1a64:0000000000000000", true}}) {
    Reply again = call_json("corpus_read_board", Json{{"id", "work:Sketch.excalidraw"}, {"knownRevision", known}});
    ASSERT_TRUE(again) << again.error();
    if (sent) {
      EXPECT_EQ((*again)["body"], kEmptyBoard) << known;
    } else {
      EXPECT_TRUE((*again)["body"].is_null()) << known;
    }
    // The revision comes with both answers, so a reader that got no body still learns which state
    // it holds.
    EXPECT_EQ((*again)["revision"], current) << known;
  }

  // Set only now, because the board above had to be written first.
  store("work").set_read_only(true);
  EXPECT_EQ(create_board("work:", "Other"),
            failure("this vault is connected read-only \u2014 allow writes in Settings \u2192 Location first"));
}

TEST_F(VaultBoardCommandsTest, BoardWritesAreRevisionGuarded) {
  ASSERT_TRUE(create_board("wiki", "B"));
  // The two refusals differ by id: an .md id is no board at all, an .excalidraw id without a file
  // is a board that was not found.
  EXPECT_EQ(call("corpus_read_board", R"({"id":"wiki/notes.md"})"), failure("not a board: wiki/notes.md"));
  EXPECT_EQ(call("corpus_read_board", R"({"id":"wiki/none.excalidraw"})"),
            failure("board not found: wiki/none.excalidraw"));

  // Used twice below: it fits the first write and is stale for the second.
  std::string revision = (*call("corpus_read_board", R"({"id":"wiki/B.excalidraw"})"))["revision"];
  const std::string scene =
      R"({"type":"excalidraw","version":2,"source":"velkin","elements":[],"appState":{},"files":{"f":{}}})";
  Reply written =
      call_json("corpus_write_board", Json{{"id", "wiki/B.excalidraw"}, {"body", scene}, {"expectedRevision", revision}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ((*written)["kind"], "board");
  EXPECT_EQ((*written)["revision"], store::revision_of(scene));
  std::vector<std::string> keys;
  for (const auto& item : written->items()) keys.push_back(item.key());
  // The write reply is a board record with the revision put after its other members.
  EXPECT_EQ(keys.back(), "revision");

  // The first write changed the file, so the same revision now conflicts, and the sentence gives
  // both the expected and the found one.
  EXPECT_EQ(call_json("corpus_write_board",
                      Json{{"id", "wiki/B.excalidraw"}, {"body", std::string(kEmptyBoard)}, {"expectedRevision", revision}}),
            failure(fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened",
                                revision, store::revision_of(scene))));
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/wiki/B.excalidraw"), scene);
}

TEST_F(VaultBoardCommandsTest, FoldersAreMadeAtTheTopOrBelowAParentInAnyRoot) {
  EXPECT_EQ(call("corpus_create_folder", R"({"name":"wiki"})"),
            (Json{{"id", "wiki"}, {"name", "wiki"}, {"parentId", nullptr}}));
  // Comparing the reply as text pins the order of its members as well as their values.
  EXPECT_EQ(text("corpus_create_folder", R"({"name":"Ideas","parentId":"wiki"})"),
            R"({"id":"wiki/Ideas","name":"Ideas","parentId":"wiki"})");
  EXPECT_TRUE(fs::is_directory(tmp_ / "home/wiki/Ideas"));
  // Again: the same record.
  EXPECT_EQ(text("corpus_create_folder", R"({"name":"Ideas","parentId":"wiki"})"),
            R"({"id":"wiki/Ideas","name":"Ideas","parentId":"wiki"})");
  // This test does not make work/sub itself, yet Deep must exist below it afterwards.
  EXPECT_EQ(text("corpus_create_folder", R"({"name":"Deep","parentId":"work:sub"})"),
            R"({"id":"work:sub/Deep","name":"Deep","parentId":"work:sub"})");
  EXPECT_TRUE(fs::is_directory(tmp_ / "work/sub/Deep"));
  // A colon divides root id from path in ids such as work:sub. Unlike a board name, a folder name
  // with a slash is refused, not rewritten.
  for (std::string_view bad : {".hidden", "a:b", "a/b", ""}) {
    // A failure's reply text is its sentence as a JSON string, so dump() supplies the same escapes
    // for the inner quotes.
    EXPECT_EQ(commands::reply_text(call_json("corpus_create_folder", Json{{"name", bad}, {"parentId", "wiki"}})),
              Json(fmt::format("invalid folder name: \"{}\"", bad)).dump())
        << bad;
  }
}

TEST_F(VaultBoardCommandsTest, OverviewNamesTheRootFoldersAndNotes) {
  write("home/wiki/b.md", "---\nid: B1\n---\n# B\n");
  write("home/wiki/Sub/a.md", "---\nid: A1\n---\n# A\n");
  write("work/elsewhere.md", "# Not the active vault");

  testing_support::ScopedEnv env;
  // With HOME at the parent of the vault folder, the root shortens to ~/home.
  env.set("HOME", tmp_.path().string());
  Reply seen = call("corpus_overview");
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ((*seen)["root"], "~/home");
  EXPECT_EQ((*seen)["folders"], (Json{"wiki", "wiki/Sub"}));
  // Paths are listed, not the ids A1 and B1. Sub/a.md comes before b.md because a capital S sorts
  // below a small b.
  EXPECT_EQ((*seen)["files"], (Json{"wiki/Sub/a.md", "wiki/b.md"}));

  // With no HOME value, or an empty one, there is nothing to shorten against and the full path is
  // shown.
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    env.set("HOME", home);
    EXPECT_EQ((*call("corpus_overview"))["root"], (tmp_ / "home").string());
  }
}

}  // namespace
