// Moving, deleting, discarding, purging and renaming by name, across roots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// Replies compared as the front end receives them, so a failure shows both.
#define EXPECT_REPLY(actual, expected) EXPECT_EQ(commands::reply_text(actual), commands::reply_text(expected))

constexpr std::string_view kReadOnly = "this vault is connected read-only — allow writes in Settings → Location first";

class VaultMoveCommandsTest : public VaultCommandsTest {
 protected:
  VaultMoveCommandsTest() {
    add_root("default", "home");
    add_root("work", "work");
    add_root("shared", "shared", true, true);
  }
  // The reply's id, folderId and diskFolderId.
  std::vector<std::string> ids(const Reply& reply) {
    if (!reply) return {"failed: " + reply.error()};
    return {reply->at("id").get<std::string>(), reply->at("folderId").get<std::string>(),
            reply->at("diskFolderId").get<std::string>()};
  }
};

TEST_F(VaultMoveCommandsTest, MovesReplyWithWireIdsOfTheItemsRoot) {
  write("home/Inbox/plan.md", "---\nid: H1\n---\n# Plan\n");
  write("work/Inbox/plan.md", "---\nid: W1\n---\n# Plan\n");
  write("work/Inbox/sketch.excalidraw", "{}");
  write("work/Inbox/sheet.xlsx", "x");

  EXPECT_EQ(ids(call("corpus_move", R"({"id":"H1","targetFolder":"Projects"})")),
            (std::vector<std::string>{"H1", "Projects", "Projects"}));
  EXPECT_TRUE(fs::exists(tmp_ / "home/Projects/plan.md"));
  EXPECT_EQ(ids(call("corpus_move", R"({"id":"work:W1","targetFolder":"work:Projects"})")),
            (std::vector<std::string>{"work:W1", "work:Projects", "work:Projects"}));
  EXPECT_EQ(ids(call("corpus_move", R"({"id":"work:Inbox/sketch.excalidraw","targetFolder":"work:Boards"})")),
            (std::vector<std::string>{"work:Boards/sketch.excalidraw", "work:Boards", "work:Boards"}));
  EXPECT_EQ(call("corpus_move", R"({"id":"work:Inbox/sheet.xlsx","targetFolder":"work:Boards"})")->at("kind"), "file");

  // The target's root is its own: no prefix means the root "default".
  for (std::string_view target : {"shared:wiki", "Trash"}) {
    Json args = Json::object();
    args["id"] = "work:Inbox/sheet.xlsx";
    args["targetFolder"] = target;
    EXPECT_REPLY(call_json("corpus_move", args), failure("moving a note across roots isn't supported yet")) << target;
  }
  EXPECT_REPLY(call("corpus_move", R"({"id":"NOPE","targetFolder":"x"})"), failure("note not found: NOPE"));
}

TEST_F(VaultMoveCommandsTest, DeletedItemsLieInTheTrashLaneUntilPurged) {
  write("home/Inbox/plan.md", "---\nid: H1\n---\n# Plan\n");
  write("home/Docs/a.pdf", "%PDF-");
  write("home/Docs/keep.pdf", "%PDF-");
  EXPECT_REPLY(call("corpus_delete", R"({"id":"H1"})"), Reply(Json(nullptr)));
  EXPECT_REPLY(call("corpus_delete", R"({"id":"Docs/a.pdf"})"), Reply(Json(nullptr)));
  EXPECT_TRUE(fs::exists(tmp_ / "home/Trash/plan.md"));
  EXPECT_TRUE(fs::exists(tmp_ / "home/Trash/Docs/a.pdf"));  // a file keeps its folder below the lane

  struct Case {
    std::string id;
    Reply reply;
  };
  write("home/TRASH/x.md", "x");
  const std::vector<Case> cases = {
      {"Docs/keep.pdf", failure("only items already in Trash can be deleted forever")},
      {"TRASH/x.md", failure("only items already in Trash can be deleted forever")},
      {"NOPE", failure("note not found: NOPE")},
      {"H1", Reply(Json(nullptr))},
      {"Trash/Docs/a.pdf", Reply(Json(nullptr))},
  };
  for (const Case& c : cases) {
    Json args = Json::object();
    args["id"] = c.id;
    EXPECT_REPLY(call_json("corpus_purge", args), c.reply) << c.id;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "home/Trash/plan.md"));
  EXPECT_FALSE(fs::exists(tmp_ / "home/Trash/Docs/a.pdf"));
  EXPECT_TRUE(fs::exists(tmp_ / "home/Docs/keep.pdf"));
  Reply listing = call("corpus_list");
  ASSERT_TRUE(listing);
  // The id as a whole: a note's generated ULID may hold the letters "H1".
  EXPECT_EQ(commands::reply_text(listing).find(R"("id":"H1")"), std::string::npos) << commands::reply_text(listing);
}

TEST_F(VaultMoveCommandsTest, OnlyBlankNotesAreDiscarded) {
  write("home/Inbox/blank.md", "---\nid: B1\n---\n\n  \n");
  write("home/Inbox/word.md", "---\nid: B2\n---\nword\n");
  write("home/Inbox/b.excalidraw", "{}");
  EXPECT_REPLY(call("corpus_discard_blank", R"({"id":"B1"})"), Reply(Json(nullptr)));
  EXPECT_FALSE(fs::exists(tmp_ / "home/Inbox/blank.md"));
  EXPECT_REPLY(call("corpus_discard_blank", R"({"id":"B2"})"), failure("the note isn't blank — refusing to discard"));
  EXPECT_TRUE(fs::exists(tmp_ / "home/Inbox/word.md"));
  EXPECT_REPLY(call("corpus_discard_blank", R"({"id":"Inbox/b.excalidraw"})"),
            failure("note not found: Inbox/b.excalidraw"));
}

TEST_F(VaultMoveCommandsTest, RenamesKeepTheFolderAndAnswerWireIds) {
  write("work/Boards/old.excalidraw", "{}");
  write("home/Docs/report.docx", "d");
  write("work/Docs/sheet.xlsx", "s");
  write("home/Docs/a.pdf", "p");

  EXPECT_EQ(ids(call("corpus_rename_board", R"({"id":"work:Boards/old.excalidraw","name":" New / Plan "})")),
            (std::vector<std::string>{"work:Boards/New - Plan.excalidraw", "work:Boards", "work:Boards"}));
  EXPECT_REPLY(call("corpus_rename_board", R"({"id":"work:Boards/New - Plan.excalidraw","name":" .excalidraw "})"),
            failure("a board needs a name"));
  EXPECT_REPLY(call("corpus_rename_managed_file", R"({"id":"Docs/report.docx","name":"Final"})"),
            Reply(Json("Docs/Final.docx")));
  EXPECT_REPLY(call("corpus_rename_managed_file", R"({"id":"work:Docs/sheet.xlsx","name":"Q3.xlsx"})"),
            Reply(Json("work:Docs/Q3.xlsx")));
  EXPECT_REPLY(call("corpus_rename_managed_file", R"({"id":"Docs/a.pdf","name":"b"})"),
            failure("only documents and sheets can be renamed here: Docs/a.pdf"));
}

TEST_F(VaultMoveCommandsTest, AReadOnlyVaultRefusesEveryChange) {
  write("shared/wiki/n.md", "---\nid: R1\n---\n\n");
  write("shared/wiki/b.excalidraw", "{}");
  write("shared/storage/velkin/d.docx", "d");
  write("shared/trash/t.md", "---\nid: R2\n---\nt\n");
  struct Case {
    std::string command;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"corpus_move", R"({"id":"shared:R1","targetFolder":"shared:wiki/x"})"},
      {"corpus_delete", R"({"id":"shared:R1"})"},
      {"corpus_discard_blank", R"({"id":"shared:R1"})"},
      {"corpus_purge", R"({"id":"shared:trash/t.md"})"},
      {"corpus_rename_board", R"({"id":"shared:wiki/b.excalidraw","name":"c"})"},
      {"corpus_rename_managed_file", R"({"id":"shared:storage/velkin/d.docx","name":"e"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), failure(std::string(kReadOnly))) << c.command;
  EXPECT_TRUE(fs::exists(tmp_ / "shared/wiki/n.md"));
  EXPECT_TRUE(fs::exists(tmp_ / "shared/trash/t.md"));
  EXPECT_TRUE(fs::exists(tmp_ / "shared/storage/velkin/d.docx"));
}

}  // namespace
