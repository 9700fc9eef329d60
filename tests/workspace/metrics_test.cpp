#include "workspace/metrics.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "workspace/records.h"

namespace {

using workspace::document_stats;

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i ? " w" : "w";
  return out;
}

TEST(DocumentStats, BasicCounts) {
  auto empty = document_stats("");
  EXPECT_EQ(empty.characters, 0u);
  EXPECT_EQ(empty.words, 0u);
  EXPECT_EQ(empty.lines, 0u);
  EXPECT_EQ(empty.estimated_reading_minutes, 0u);

  auto s = document_stats("one two\nthree");
  EXPECT_EQ(s.characters, 13u);
  EXPECT_EQ(s.words, 3u);
  EXPECT_EQ(s.lines, 2u);
  EXPECT_EQ(s.estimated_reading_minutes, 1u);

  EXPECT_EQ(document_stats("a\n").lines, 2u);  // the empty last line counts
  EXPECT_EQ(document_stats("é\u00a0日本\u3000x").characters, 6u);
  EXPECT_EQ(document_stats("é\u00a0日本\u3000x").words, 3u);  // Unicode white space separates
  EXPECT_EQ(document_stats(words(225)).estimated_reading_minutes, 1u);
  EXPECT_EQ(document_stats(words(226)).estimated_reading_minutes, 2u);
}

TEST(DocumentStats, Headings) {
  EXPECT_EQ(document_stats("# a\n## b\n####### c").headings, 2u);
  EXPECT_EQ(document_stats("#word\n#\n#\n").headings, 0u);
  EXPECT_EQ(document_stats("   # indented").headings, 1u);
  EXPECT_EQ(document_stats("######\ttab").headings, 1u);
  EXPECT_EQ(document_stats("#\u3000wide").headings, 1u);
  EXPECT_EQ(document_stats("# crlf\r\n## two\r\n").headings, 2u);
}

TEST(DocumentStats, FencesHideTheirLines) {
  auto s = document_stats("```\n# not a heading\n- [ ] not a task\n~~~\n# heading");
  EXPECT_EQ(s.fenced_code_blocks, 1u);
  EXPECT_EQ(s.headings, 1u);
  EXPECT_EQ(s.tasks, 0u);

  auto unclosed = document_stats("# one\n  ~~~python\n# two\n- [ ] three");
  EXPECT_EQ(unclosed.fenced_code_blocks, 1u);
  EXPECT_EQ(unclosed.headings, 1u);
  EXPECT_EQ(unclosed.tasks, 0u);

  EXPECT_EQ(document_stats("```\n```\n```\n```").fenced_code_blocks, 2u);
}

TEST(DocumentStats, Tasks) {
  auto s = document_stats("- [ ] a\n* [/] b\n+ [x] c\n- [X] d\n- [ ]\n- [y] e\n-  [ ] f\n1. [ ] g");
  EXPECT_EQ(s.tasks, 4u);
  EXPECT_EQ(s.open_tasks, 2u);
  EXPECT_EQ(document_stats("- [ ] ").tasks, 1u);  // ends with the space: counts
  EXPECT_EQ(document_stats("- [ ]").tasks, 0u);
  EXPECT_EQ(document_stats("  - [x] indented").tasks, 1u);
}

TEST(DocumentStats, Links) {
  auto s = document_stats("see [[Page]] and [text](https://x)");
  EXPECT_EQ(s.wikilinks, 1u);
  EXPECT_EQ(s.links, 2u);
  EXPECT_EQ(document_stats("[[[x]]").wikilinks, 1u);
  EXPECT_EQ(document_stats("[[[[").wikilinks, 2u);
  EXPECT_EQ(document_stats("```\n[[in code]]\n```").wikilinks, 1u);  // fences do not hide links
}

TEST(WorkspaceMetrics, ListingCounts) {
  using enum store::EntryKind;
  auto item = [](store::EntryKind kind, std::string disk, bool secure = false) {
    workspace::NoteMetaRecord meta;
    meta.kind = kind;
    meta.disk_folder_id = std::move(disk);
    meta.title = secure ? "secure" : "plain";
    return meta;
  };
  std::vector<workspace::NoteMetaRecord> items{
      item(Note, "wiki/_inbox"), item(Note, "wiki/_inbox"),       item(Note, "wiki/_inbox"),
      item(Note, "wiki/_inbox/sub"), item(Note, "wiki/_inbox", true), item(Note, "wiki/area"),
      item(Board, "storage/excalidraw"), item(File, "storage"),   item(File, "storage"),
  };
  auto metrics = workspace::count_listing(items, 5, "wiki/_inbox",
                                          [](const workspace::NoteMetaRecord& m) { return m.title != "secure"; });
  EXPECT_EQ(metrics.visible_notes, 5u);
  EXPECT_EQ(metrics.intake_notes, 3u);
  EXPECT_EQ(metrics.boards, 1u);
  EXPECT_EQ(metrics.files, 2u);
  EXPECT_EQ(metrics.physical_folders, 5u);
  EXPECT_EQ(metrics.main_references, 0u);

  EXPECT_EQ(workspace::to_json(metrics).dump(),
            R"({"boards":1,"files":2,"intakeNotes":3,"mainFolders":0,"mainReferences":0,"namedViews":0,)"
            R"("physicalFolders":5,"viewFolders":0,"viewReferences":0,"visibleNotes":5})");
}

}  // namespace
