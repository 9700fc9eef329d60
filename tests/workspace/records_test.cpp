#include "workspace/records.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "store/records_tree.h"

namespace {

using store::ReferenceNode;

std::vector<std::string> keys(const base::Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

workspace::NoteDocument sample_document() {
  workspace::NoteDocument doc;
  doc.note = {.id = "team:01J",
              .folder_id = "team:wiki",
              .disk_folder_id = "team:wiki",
              .body = "# T",
              .revision = "fnv1a64:aa",
              .origin = std::nullopt,
              .created_at = 1,
              .updated_at = 2,
              .pinned = false};
  doc.revision = "fnv1a64:bb";
  doc.document = workspace::document_stats("# T");
  return doc;
}

TEST(Records, NoteDocumentMembersAndOptionalForms) {
  workspace::NoteDocument doc = sample_document();
  base::Json linked = workspace::to_json(doc);
  EXPECT_FALSE(linked.contains("deepLink"));  // omitted, not null
  EXPECT_TRUE(linked["note"]["origin"].is_null());
  EXPECT_EQ(keys(linked["note"]), (std::vector<std::string>{"body", "createdAt", "diskFolderId", "folderId", "id",
                                                            "origin", "pinned", "revision", "updatedAt"}));
  EXPECT_EQ(linked["document"]["metrics"]["headings"], 1);

  doc.deep_link = "velkin://open?id=01J&kind=note";
  doc.note.origin = "capture";
  base::Json active = workspace::to_json(doc);
  EXPECT_EQ(keys(active), (std::vector<std::string>{"deepLink", "document", "note", "revision"}));
  EXPECT_EQ(active["note"]["origin"], "capture");
  EXPECT_EQ(keys(active["document"]),
            (std::vector<std::string>{"contentType", "managedFrontmatter", "metrics", "titleRule"}));
}

TEST(Records, BoardReadRecord) {
  workspace::BoardReadRecord read;
  read.board = {.id = "b1", .folder_id = "storage/excalidraw", .body = "{}", .revision = "r", .created_at = 3,
                .updated_at = 4};
  read.revision = "r";
  read.outline.push_back({.id = "e1", .kind = "rectangle", .text = std::nullopt, .x = 1.5, .y = -2, .width = 10,
                          .height = 20});
  read.outline.push_back({.id = "e2", .kind = "text", .text = "hi", .x = 0, .y = 0, .width = 1, .height = 1});
  base::Json json = workspace::to_json(read);
  EXPECT_EQ(keys(json), (std::vector<std::string>{"board", "description", "outline", "revision", "tags"}));
  EXPECT_EQ(json["outline"][0].dump(),
            R"({"height":20.0,"id":"e1","kind":"rectangle","text":null,"width":10.0,"x":1.5,"y":-2.0})");
  EXPECT_EQ(json["outline"][1]["text"], "hi");
  EXPECT_EQ(keys(json["board"]),
            (std::vector<std::string>{"body", "createdAt", "folderId", "id", "revision", "updatedAt"}));
  read.deep_link = "velkin://open?id=b1&kind=board";
  EXPECT_EQ(workspace::to_json(read)["deepLink"], "velkin://open?id=b1&kind=board");
}

TEST(Records, SearchHitSpansAreTwoElementArrays) {
  workspace::SearchHitRecord hit{.id = "01J", .title = "T", .folder_id = "wiki", .kind = "note", .rank = 2,
                                 .snippet = "s", .match_start = 4, .match_len = 3,
                                 .spans = {{4, 3}, {10, 2}, {20, 5}}, .updated_at = -1};
  EXPECT_EQ(workspace::to_json(std::vector{hit}).dump(),
            R"([{"folderId":"wiki","id":"01J","kind":"note","matchLen":3,"matchStart":4,"rank":2,"snippet":"s",)"
            R"("spans":[[4,3],[10,2],[20,5]],"title":"T","updatedAt":-1}])");
}

TEST(Records, QueryResult) {
  workspace::QueryResult result;
  result.source = "tag=x";
  result.clauses.push_back({.field = "tag", .op = "=", .value = "x"});
  workspace::QueryRow row{.id = "01J", .title = "T", .filename = "t.md", .path = "wiki/t.md", .snippet = "",
                          .metadata = {{"tag", {"x", "y"}}}, .deep_link = std::nullopt};
  result.notes.push_back(row);
  result.count = 1;
  EXPECT_EQ(workspace::to_json(result).dump(),
            R"({"count":1,"notes":[{"filename":"t.md","id":"01J","metadata":{"tag":["x","y"]},"path":"wiki/t.md",)"
            R"("snippet":"","title":"T"}],"query":{"clauses":[{"field":"tag","operator":"=","value":"x"}],)"
            R"("source":"tag=x"}})");
}

TEST(Records, ListingRecords) {
  workspace::NoteListing listing;
  listing.folders.push_back({.id = "wiki", .name = "wiki", .parent_id = std::nullopt});
  listing.folders.push_back({.id = "wiki/a", .name = "a", .parent_id = "wiki"});
  workspace::NoteMetaRecord meta;
  meta.id = "01J";
  meta.aliases = {"alt"};
  listing.notes.push_back(meta);
  base::Json json = workspace::to_json(listing);
  EXPECT_EQ(json["folders"][0].dump(), R"({"id":"wiki","name":"wiki","parentId":null})");
  EXPECT_EQ(json["folders"][1]["parentId"], "wiki");
  EXPECT_EQ(keys(json["notes"][0]),
            (std::vector<std::string>{"aliases", "bodyEmpty", "createdAt", "diskFolderId", "folderId", "id", "kind",
                                      "origin", "pinned", "snippet", "title", "updatedAt"}));
  EXPECT_TRUE(json["notes"][0]["origin"].is_null());
}

// The listing's records as agents read them, byte for byte.
TEST(Records, ListingRecordsText) {
  workspace::NoteListing listing;
  listing.folders.push_back({.id = "team:wiki/a", .name = "a", .parent_id = "team:wiki"});
  listing.notes.push_back({.id = "team:01J",
                           .title = "Tē \"q\"",
                           .snippet = "s\n",
                           .body_empty = true,
                           .aliases = {"alt", "b"},
                           .folder_id = "team:Archive/wiki",
                           .disk_folder_id = "team:Archive",
                           .created_at = -3,
                           .updated_at = 1700000000000,
                           .pinned = true,
                           .origin = "wiki",
                           .kind = store::EntryKind::Board});
  EXPECT_EQ(workspace::to_json(listing).dump(),
            R"({"folders":[{"id":"team:wiki/a","name":"a","parentId":"team:wiki"}],"notes":[{"aliases":["alt","b"],)"
            R"("bodyEmpty":true,"createdAt":-3,"diskFolderId":"team:Archive","folderId":"team:Archive/wiki",)"
            R"("id":"team:01J","kind":"board","origin":"wiki","pinned":true,"snippet":"s\n","title":"Tē \"q\"",)"
            R"("updatedAt":1700000000000}]})");
  EXPECT_EQ(workspace::to_json(listing.notes).dump(), workspace::to_json(listing).at("notes").dump());
  EXPECT_EQ(workspace::to_json(listing.folders[0]).dump(),
            R"({"id":"team:wiki/a","name":"a","parentId":"team:wiki"})");
}

TEST(Records, TreesForAgentsSortTheirKeys) {
  store::ReferenceManifest main{
      .version = 1, .tree = {ReferenceNode::folder("P", {ReferenceNode::leaf("01A")}), ReferenceNode::leaf("b")}};
  EXPECT_EQ(store::to_json(main).dump(),
            R"({"tree":[{"children":[{"note":"01A"}],"folder":"P"},{"note":"b"}],"version":1})");
  store::ViewsManifest views{.version = 2, .views = {{.name = "V", .tree = {}}}};
  EXPECT_EQ(store::to_json(views).dump(), R"({"version":2,"views":[{"name":"V","tree":[]}]})");

  auto counts = store::count_tree_nodes(main.tree);
  EXPECT_EQ(counts.references, 2u);
  EXPECT_EQ(counts.folders, 1u);
  auto nested = store::count_tree_nodes(
      ReferenceNode::folder("a", {ReferenceNode::folder("b", {}), ReferenceNode::leaf("x"), ReferenceNode::leaf("y")}));
  EXPECT_EQ(nested.references, 2u);
  EXPECT_EQ(nested.folders, 2u);
}

TEST(Records, CommandLineObjects) {
  EXPECT_EQ(workspace::folder_id_object("main:P/2026").dump(), R"({"id":"main:P/2026"})");
  EXPECT_EQ(workspace::main_folder_object("main:P").dump(), R"({"id":"main:P","scope":"main"})");
  EXPECT_EQ(workspace::help_object("u").dump(), R"({"help":"u"})");
}

}  // namespace
