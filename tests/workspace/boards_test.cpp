// Boards for agents on a real root: compact read, create with Main
// placement, actions and replacement under the revision guard, refusals of
// secret-shaped boards.
#include "workspace/boards.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/strict_json.h"
#include "store/revision.h"
#include "support/temp_dir.h"
#include "store/item_files.h"

namespace {

using base::Json;

constexpr std::string_view kKeyBlock = "-----BEGIN RSA PRIVATE KEY-----\\nMIIB\\n-----END RSA PRIVATE KEY-----";

class Boards : public ::testing::Test {
 protected:
  workspace::OpenRoot open(std::string id = "default") {
    workspace::HeadlessRoot entry{.id = id, .label = "Notes", .path = dir_.path(), .read_only = false,
                                  .is_default = id == "default"};
    auto root = workspace::open_root_entry(entry);
    EXPECT_TRUE(root) << root.error();
    return std::move(*root);
  }
  std::string board(const std::string& rel, const std::string& text) {
    dir_.write(rel, text);
    return store::revision_of(text);
  }
  testing_support::TempDir dir_;
};

TEST_F(Boards, CompactRead) {
  std::string text =
      R"({"type":"excalidraw","elements":[{"id":"a","type":"rectangle","x":1,"isDeleted":false},)"
      R"({"id":"b","type":"text","text":"gone","isDeleted":true},{"id":"c","isDeleted":"yes"}],)"
      R"("velkinMeta":{"description":"Plan"}})";
  std::string revision = board("Board/plan.excalidraw", text);
  auto root = open();
  auto read = workspace::read_board(root, "Board/plan.excalidraw");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->revision, revision);
  EXPECT_EQ(read->board.body, text);
  EXPECT_EQ(read->board.folder_id, "Board");
  EXPECT_EQ(read->description, "Plan");
  EXPECT_EQ(read->tags, "");
  ASSERT_EQ(read->outline.size(), 2u);
  EXPECT_EQ(read->outline[1].id, "c");
  EXPECT_EQ(read->deep_link, "velkin://open?id=Board%2Fplan.excalidraw&kind=board");

  auto linked = open("work");
  auto other = workspace::read_board(linked, "Board/plan.excalidraw");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->board.id, "work:Board/plan.excalidraw");
  EXPECT_EQ(other->board.folder_id, "work:Board");
  EXPECT_FALSE(other->deep_link);

  board("Board/bad.excalidraw", R"({"type":"Excalidraw","elements":[]})");
  EXPECT_EQ(workspace::read_board(root, "Board/bad.excalidraw").error(),
            "board cannot be opened safely: board type must be excalidraw");
  EXPECT_EQ(workspace::read_board(root, "Board/none.excalidraw").error(), "board not found: Board/none.excalidraw");
  EXPECT_EQ(workspace::read_board(root, "Board/plan.md").error(), "not a board: Board/plan.md");
}

TEST_F(Boards, SecretShapedBoardsAreRefusedWhole) {
  std::string text = R"({"type":"excalidraw","elements":[{"id":"k","text":")" + std::string(kKeyBlock) + R"("}]})";
  std::string revision = board("Board/keys.excalidraw", text);
  auto root = open();
  EXPECT_EQ(workspace::read_board(root, "Board/keys.excalidraw").error(), workspace::kSecretBoardRefusal);
  EXPECT_EQ(workspace::apply_board_actions(root, "Board/keys.excalidraw", {}, revision, {}, {}).error(),
            workspace::kSecretBoardRefusal);
  EXPECT_EQ(workspace::replace_board(root, "Board/keys.excalidraw", workspace::kNewBoardTemplate, revision).error(),
            workspace::kSecretBoardRefusal);
  EXPECT_EQ(workspace::kSecretBoardRefusal.size(), 84u);

  // A replacement may bring such text in; from then on the board is refused.
  std::string clean_revision = board("Board/clean.excalidraw", std::string(workspace::kNewBoardTemplate));
  ASSERT_TRUE(workspace::replace_board(root, "Board/clean.excalidraw", text, clean_revision));
  EXPECT_EQ(workspace::read_board(root, "Board/clean.excalidraw").error(), workspace::kSecretBoardRefusal);
}

TEST_F(Boards, ApplyUnderTheRevisionGuard) {
  std::string text = R"({"type":"excalidraw","elements":[],"appState":{"z":1,"a":2}})";
  std::string revision = board("Board/p.excalidraw", text);
  auto root = open();
  std::vector<Json> actions{Json{{"op", "add"}, {"id", "box1"}}};

  EXPECT_EQ(workspace::apply_board_actions(root, "Board/p.excalidraw", actions, "  ", {}, {}).error(),
            "expectedRevision is required; read the item immediately before editing it");
  auto stale = workspace::apply_board_actions(root, "Board/p.excalidraw", actions, "fnv1a64:0000000000000000", {}, {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "revision conflict: expected fnv1a64:0000000000000000, found " + revision +
                               "; the file changed after it was opened");
  EXPECT_EQ(dir_.read("Board/p.excalidraw"), text);

  auto written = workspace::apply_board_actions(root, "Board/p.excalidraw", actions, revision, std::string("D"),
                                                std::string("t1 t2"));
  ASSERT_TRUE(written) << written.error();
  std::string after = dir_.read("Board/p.excalidraw");
  EXPECT_EQ(written->revision, store::revision_of(after));
  auto parsed = base::parse_strict(after);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->dump(), after);  // compact, keys in byte order
  EXPECT_EQ((*parsed)["velkinMeta"], (Json{{"description", "D"}, {"tags", "t1 t2"}}));
  EXPECT_EQ((*parsed)["elements"][0]["customData"]["velkinAgentId"], "box1");

  // An update beyond the coordinate range fails at the write; nothing changes.
  auto far = workspace::apply_board_actions(root, "Board/p.excalidraw",
                                            {Json{{"op", "update"}, {"id", "box1"}, {"x", 20000000}}},
                                            written->revision, {}, {});
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "board contains a coordinate outside the supported range");
  EXPECT_EQ(dir_.read("Board/p.excalidraw"), after);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Board/p.excalidraw.lock"));
}

TEST_F(Boards, ReplaceKeepsTheCallersBytes) {
  std::string revision = board("Board/r.excalidraw", std::string(workspace::kNewBoardTemplate));
  auto root = open();
  std::string text = "{ \"type\" : \"excalidraw\", \"elements\" : [] }\n";
  EXPECT_EQ(workspace::replace_board(root, "Board/r.excalidraw", "{\"type\":1}", revision).error(),
            "board type must be excalidraw");
  ASSERT_TRUE(workspace::replace_board(root, "Board/r.excalidraw", text, revision));
  EXPECT_EQ(dir_.read("Board/r.excalidraw"), text);
}

TEST_F(Boards, CreateInTheBoardFolderAndMain) {
  dir_.write(".velkin/main.json", R"({"version":1,"tree":[{"folder":"Maps","children":[]}]})");
  auto root = open();
  auto first = workspace::create_board(root, " Plan.excalidraw ", "About", "x y", "main:Maps");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "Board/Plan.excalidraw");
  auto second = workspace::create_board(root, "Plan", "", "", "main:Nowhere");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "Board/Plan-2.excalidraw");
  EXPECT_EQ(dir_.read("Board/Plan.excalidraw"),
            R"({"appState":{},"elements":[],"files":{},"source":"velkin","type":"excalidraw",)"
            R"("velkinMeta":{"description":"About","tags":"x y"},"version":2})");
  auto main = base::parse_strict(dir_.read(".velkin/main.json"));
  ASSERT_TRUE(main);
  EXPECT_EQ((*main)["tree"][0]["children"][0]["note"], "Board/Plan.excalidraw");
  EXPECT_EQ((*main)["tree"][1]["note"], "Board/Plan-2.excalidraw");  // unknown folder: top level
  EXPECT_EQ(workspace::create_board(root, " .excalidraw ", "", "", "main:").error(), "a board needs a name");
}

TEST_F(Boards, CreateInAConnectedRootSkipsMain) {
  auto root = open("work");
  auto created = workspace::create_board(root, "a/b", "", "", "main:");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(*created, "Board/a-b.excalidraw");
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".velkin/main.json"));
}

TEST(BoardNames, Cleaning) {
  EXPECT_EQ(store::clean_board_name("  x.excalidraw.excalidraw "), "x");
  EXPECT_EQ(store::clean_board_name("a\\b/c"), "a-b-c");
  EXPECT_EQ(store::clean_board_name(".excalidraw").error(), "a board needs a name");
}

}  // namespace
