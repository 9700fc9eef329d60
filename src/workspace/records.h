#pragma once
// The records that the headless command line and the MCP tools hand to outside
// agents, and their one JSON form each. Every object is a base::Json, so its
// members come out in ascending byte order of the keys at every level,
// whatever order a record declares them in.
//
// Optional members follow two rules: "omitted" members (deepLink) are left
// out when there is no value; "null" members (origin, parentId, text) are
// always present and hold null when there is no value.
//
// The note and listing records are the store's own (their members written by
// the store, in key order here); the others mirror what the store keeps
// (boards, search hits) with plain fields, turned into these where the
// workspace operations read them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "store/note_meta.h"
#include "store/note_records.h"
#include "workspace/metrics.h"

namespace workspace {

// The store's full note record as agents read it: the editor's record, its
// ids qualified for the agent's root.
using NoteRecord = store::NoteDocument;

// A note as an agent reads or writes it.
struct NoteDocument {
  NoteRecord note;
  std::string revision;  // of the bytes this read took from the file
  std::optional<std::string> deep_link;
  DocumentStats document;
};

// The store's board record.
struct BoardRecord {
  std::string id;
  std::string folder_id;
  std::string body;  // the whole board file text
  std::string revision;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// One element of a board that is not deleted.
struct OutlineEntry {
  std::string id;    // the element key
  std::string kind;  // the element type
  std::optional<std::string> text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The compact board read.
struct BoardReadRecord {
  BoardRecord board;
  std::string revision;
  std::optional<std::string> deep_link;
  std::string description;
  std::string tags;
  std::vector<OutlineEntry> outline;
};

// One search hit, best first in a result list.
struct SearchHitRecord {
  std::string id;
  std::string title;
  std::string folder_id;
  std::string kind = "note";  // "note", "board" or "file"
  std::uint8_t rank = 0;
  std::string snippet;
  std::uint64_t match_start = 0;
  std::uint64_t match_len = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [start, length]
  std::int64_t updated_at = 0;
};

struct QueryClause {
  std::string field;
  std::string op;  // written as "operator"
  std::string value;
};

struct QueryRow {
  std::string id;
  std::string title;
  std::string filename;
  std::string path;  // vault-relative
  std::string snippet;
  std::map<std::string, std::vector<std::string>> metadata;
  std::optional<std::string> deep_link;
};

struct QueryResult {
  std::string source;
  std::vector<QueryClause> clauses;
  std::vector<QueryRow> notes;
  std::uint64_t count = 0;
};

// The store's listing records, as agents read them: the same records the
// front end's listing carries, with ids qualified for the agent's root.
using FolderMetaRecord = store::FolderMeta;
using NoteMetaRecord = store::NoteMeta;

struct NoteListing {
  std::vector<FolderMetaRecord> folders;
  std::vector<NoteMetaRecord> notes;
};

base::Json to_json(const NoteRecord& note);
base::Json to_json(const NoteDocument& document);
base::Json to_json(const BoardRecord& board);
base::Json to_json(const OutlineEntry& entry);
base::Json to_json(const BoardReadRecord& read);
base::Json to_json(const SearchHitRecord& hit);
base::Json to_json(const std::vector<SearchHitRecord>& hits);
base::Json to_json(const QueryResult& result);
base::Json to_json(const FolderMetaRecord& folder);
base::Json to_json(const std::vector<FolderMetaRecord>& folders);
base::Json to_json(const NoteMetaRecord& meta);
base::Json to_json(const std::vector<NoteMetaRecord>& metas);
base::Json to_json(const NoteListing& listing);

// Objects the command line builds itself.
base::Json help_object(std::string_view usage);         // {"help"}
base::Json folder_id_object(std::string_view id);       // {"id"}
base::Json main_folder_object(std::string_view id);     // {"id", "scope": "main"}

}  // namespace workspace
