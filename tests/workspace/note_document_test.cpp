// The note record an agent reads is the one the editor reads: the same body,
// revision, folders, stamps and flags for every shape of block.
#include <gtest/gtest.h>

#include <tuple>

#include "store/note_records.h"
#include "store/notes.h"
#include "base/json.h"
#include "support/temp_dir.h"
#include "workspace/agent_reads.h"
#include "workspace/records.h"

namespace {

template <class Record>
auto fields(const Record& r) {
  return std::tie(r.body, r.revision, r.folder_id, r.disk_folder_id, r.created_at, r.updated_at, r.pinned, r.origin);
}

TEST(AgentNoteRecord, MatchesTheEditorsReadForEveryBlockShape) {
  testing_support::TempDir dir;
  dir.write("vault/Notes/a.md",
            "---\r\nid: A1\r\ncreated: not a stamp\r\nupdated: 2024-05-01\r\norigin: Work\r\n---\r\n\r\nbody\r\n");
  dir.write("vault/Trash/t.md", "---\nid: T1\norigin: Work\npinned: true\n---\nbody");
  dir.write("vault/Archive/b.md", "---\nid: B1\ncreated: 2024-01-02T03:04:05Z\n---\n# B\n");
  dir.write("vault/raw.md", "\n\nno block");
  workspace::HeadlessRoot entry{.id = "default", .label = "Vault", .path = dir / "vault", .read_only = false,
                                .is_default = true};
  auto root = workspace::open_root_entry(entry);
  ASSERT_TRUE(root) << root.error();
  ASSERT_TRUE(root->store.list());
  for (const char* rel : {"Notes/a.md", "Trash/t.md", "Archive/b.md", "raw.md"}) {
    auto id = root->store.wire_id_of(rel);
    ASSERT_TRUE(id) << rel;
    auto editor = root->store.notes().read(*id);
    ASSERT_TRUE(editor) << editor.error();
    auto agent = workspace::note_metrics(*root, rel);
    ASSERT_TRUE(agent) << agent.error();
    EXPECT_EQ(agent->note.id, *id) << rel;
    EXPECT_EQ(fields(agent->note), fields(*editor)) << rel;
    EXPECT_EQ(agent->revision, editor->revision) << rel;
  }
}

// Both forms of the record, byte for byte: the editor's in its own key
// order, the agent's with its keys sorted.
TEST(AgentNoteRecord, TextOfBothForms) {
  store::NoteDocument editor{.id = "01J",
                              .folder_id = "Archive/wiki",
                              .disk_folder_id = "Archive",
                              .body = "# T\n\"q\"",
                              .revision = "fnv1a64:aa",
                              .origin = "wiki",
                              .created_at = -1,
                              .updated_at = 1700000000000,
                              .pinned = true};
  EXPECT_EQ(store::to_json(editor).dump(),
            R"({"id":"01J","folderId":"Archive/wiki","diskFolderId":"Archive","body":"# T\n\"q\"",)"
            R"("revision":"fnv1a64:aa","createdAt":-1,"updatedAt":1700000000000,"pinned":true,"origin":"wiki"})");
  workspace::NoteDocument agent;
  agent.note.id = editor.id;
  agent.note.folder_id = editor.folder_id;
  agent.note.disk_folder_id = editor.disk_folder_id;
  agent.note.body = editor.body;
  agent.note.revision = editor.revision;
  agent.note.origin = editor.origin;
  agent.note.created_at = editor.created_at;
  agent.note.updated_at = editor.updated_at;
  agent.note.pinned = editor.pinned;
  agent.revision = "fnv1a64:bb";
  agent.deep_link = "velkin://open?id=01J&kind=note";
  agent.document = workspace::document_stats(agent.note.body);
  const std::string text = workspace::to_json(agent).dump();
  EXPECT_EQ(text.substr(text.find(R"("note":)")),
            R"("note":{"body":"# T\n\"q\"","createdAt":-1,"diskFolderId":"Archive","folderId":"Archive/wiki",)"
            R"("id":"01J","origin":"wiki","pinned":true,"revision":"fnv1a64:aa","updatedAt":1700000000000},)"
            R"("revision":"fnv1a64:bb"})");
  EXPECT_TRUE(text.starts_with(R"({"deepLink":"velkin://open?id=01J&kind=note","document":{"contentType":)"));
  agent.note.origin.reset();
  EXPECT_NE(workspace::to_json(agent).dump().find(R"("id":"01J","origin":null,"pinned")"), std::string::npos);
}

}  // namespace
