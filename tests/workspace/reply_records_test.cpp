#include "workspace/reply_records.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using workspace::ReferenceNode;

TEST(ReplyRecords, CompactRepliesKeepDeclaredOrderAndNulls) {
  EXPECT_EQ(workspace::compact(workspace::to_json(workspace::RemoteAgentStatus{.paired = true, .relay_url = "wss://r", .last_error = std::nullopt})),
            R"({"paired":true,"active":false,"connected":false,"relayUrl":"wss://r","lastError":null})");
  EXPECT_EQ(workspace::compact(workspace::to_json(workspace::BodyRevision{"é\n", "fnv1a64:0"})),
            "{\"body\":\"é\\n\",\"revision\":\"fnv1a64:0\"}");
  EXPECT_EQ(workspace::compact(workspace::to_json(workspace::ContentsRevision{"{}", "r"})), R"({"contents":"{}","revision":"r"})");
}

TEST(ReplyRecords, NoteSummaryReplyListsTheSummaryThenTheRevision) {
  workspace::NoteMetaRecord meta{.id = "01J",
                                 .title = "T",
                                 .snippet = "s",
                                 .body_empty = false,
                                 .aliases = {"x"},
                                 .folder_id = "wiki",
                                 .disk_folder_id = "wiki",
                                 .created_at = -5,
                                 .updated_at = 7,
                                 .pinned = true,
                                 .origin = std::nullopt,
                                 .kind = "board"};
  EXPECT_EQ(workspace::compact(workspace::note_meta_reply(meta, "fnv1a64:1")),
            R"({"id":"01J","title":"T","snippet":"s","bodyEmpty":false,"aliases":["x"],"folderId":"wiki",)"
            R"("diskFolderId":"wiki","createdAt":-5,"updatedAt":7,"pinned":true,"origin":null,"kind":"board",)"
            R"("revision":"fnv1a64:1"})");
}

TEST(ReplyRecords, MainFileTextOfAnEmptyTreeIsFourLines) {
  auto text = workspace::reference_manifest_to_json(workspace::ReferenceManifest{});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"tree\": []\n}");
}

TEST(ReplyRecords, TreeFilesWriteFolderBeforeChildrenAndViewsInOrder) {
  workspace::ReferenceManifest main{
      .version = 1,
      .tree = {ReferenceNode::folder("Projects", {ReferenceNode::leaf("01A")}), ReferenceNode::leaf("notes/b.md")}};
  auto text = workspace::reference_manifest_to_json(main);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"version\": 1,\n  \"tree\": [\n    {\n      \"folder\": \"Projects\",\n      \"children\": [\n"
            "        {\n          \"note\": \"01A\"\n        }\n      ]\n    },\n    {\n      \"note\": \"notes/b.md\"\n"
            "    }\n  ]\n}");

  workspace::ViewsManifest views{.version = 3,
                                 .views = {{.name = "Zed", .tree = {}}, {.name = "Alpha", .tree = {}}}};
  auto views_text = workspace::views_manifest_to_json(views);
  ASSERT_TRUE(views_text);
  EXPECT_EQ(*views_text,
            "{\n  \"version\": 3,\n  \"views\": [\n    {\n      \"name\": \"Zed\",\n      \"tree\": []\n    },\n"
            "    {\n      \"name\": \"Alpha\",\n      \"tree\": []\n    }\n  ]\n}");
}

TEST(ReplyRecords, WriterFailureIsASentenceNotACrash) {
  workspace::ReferenceManifest main{.version = 1, .tree = {ReferenceNode::leaf("bad \xff")}};
  auto text = workspace::reference_manifest_to_json(main);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST(ReplyRecords, NoteStatisticsNestTheCountsInByteOrder) {
  workspace::DocumentStats stats{.characters = 13, .words = 3, .lines = 2, .estimated_reading_minutes = 1};
  EXPECT_EQ(workspace::note_stats_to_value(stats).dump(),
            R"({"contentType":"text/markdown","managedFrontmatter":"preserved by Velkin; omitted from editor body",)"
            R"("metrics":{"characters":13,"estimatedReadingMinutes":1,"fencedCodeBlocks":0,"headings":0,"lines":2,)"
            R"("links":0,"openTasks":0,"tasks":0,"wikilinks":0,"words":3},"titleRule":"first non-empty Markdown line"})");
}

TEST(ReplyRecords, SystemErrorTextCarriesTheNumber) {
  EXPECT_EQ(workspace::io_error_to_string(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(workspace::read_saved_note_error("wiki/a.md", EACCES),
            "read saved note wiki/a.md: Permission denied (os error 13)");
}

}  // namespace
