#include "workspace/reply_records.h"
#include "base/json.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplyRecords, CompactRepliesKeepDeclaredOrderAndNulls) {
  EXPECT_EQ(base::compact(workspace::to_json(
                workspace::RemoteAgentStatus{.paired = true, .relay_url = "wss://r", .last_error = std::nullopt})),
            R"({"paired":true,"active":false,"connected":false,"relayUrl":"wss://r","lastError":null})");
  EXPECT_EQ(base::compact(workspace::to_json(workspace::BodyRevision{"é\n", "fnv1a64:0"})),
            "{\"body\":\"é\\n\",\"revision\":\"fnv1a64:0\"}");
  EXPECT_EQ(base::compact(workspace::to_json(workspace::ContentsRevision{"{}", "r"})),
            R"({"contents":"{}","revision":"r"})");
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
                                 .kind = store::EntryKind::Board};
  EXPECT_EQ(base::compact(workspace::note_meta_reply(meta, "fnv1a64:1")),
            R"({"id":"01J","title":"T","snippet":"s","bodyEmpty":false,"aliases":["x"],"folderId":"wiki",)"
            R"("diskFolderId":"wiki","createdAt":-5,"updatedAt":7,"pinned":true,"origin":null,"kind":"board",)"
            R"("revision":"fnv1a64:1"})");
  meta.origin = "wiki/\"x\"";
  meta.kind = store::EntryKind::Note;
  meta.aliases.clear();
  EXPECT_EQ(base::compact(workspace::note_meta_reply(meta, "")),
            R"({"id":"01J","title":"T","snippet":"s","bodyEmpty":false,"aliases":[],"folderId":"wiki",)"
            R"("diskFolderId":"wiki","createdAt":-5,"updatedAt":7,"pinned":true,"origin":"wiki/\"x\"",)"
            R"("kind":"note","revision":""})");
}

TEST(ReplyRecords, NoteStatisticsNestTheCountsInByteOrder) {
  workspace::DocumentStats stats{.characters = 13, .words = 3, .lines = 2, .estimated_reading_minutes = 1};
  EXPECT_EQ(workspace::note_stats_to_value(stats).dump(),
            R"({"contentType":"text/markdown","managedFrontmatter":"preserved by Velkin; omitted from editor body",)"
            R"("metrics":{"characters":13,"estimatedReadingMinutes":1,"fencedCodeBlocks":0,"headings":0,"lines":2,)"
            R"("links":0,"openTasks":0,"tasks":0,"wikilinks":0,"words":3},"titleRule":"first non-empty Markdown line"})");
}

}  // namespace
