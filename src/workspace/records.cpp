/*
 * Turns the agent-facing records into JSON values, with larger records assembled from the
 * overloads of their parts. Note and listing metadata go to the store's own writers, while boards,
 * search hits and query results are spelled out member by member. Lists pass through one shared
 * template, so an element looks the same alone or in a list.
 */
#include "workspace/records.h"
#include "base/json.h"

#include "workspace/reply_records.h"

namespace workspace {
namespace {

// The overload for T is picked when the template is instantiated. Several element types are
// aliases of store types, for which argument-dependent lookup searches the store namespace, so
// their workspace overloads must be declared before this point, as records.h does.
template <class T>
base::Json array_of(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty vector come out as [] and not null.
  base::Json out = base::Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

// The store qualifier is needed: the argument is a store type under an alias, so a plain to_json
// call would also consider this very overload.
base::Json to_json(const NoteRecord& note) { return base::Json(store::to_json(note)); }

base::Json to_json(const NoteDocument& document) {
  // The note is qualified with workspace because its type belongs to the store namespace, and an
  // unqualified call would bring store::to_json into the choice as well.
  base::Json out{{"document", note_stats_to_value(document.document)},
                 {"note", workspace::to_json(document.note)},
                 {"revision", document.revision}};
  if (document.deep_link) out["deepLink"] = *document.deep_link;
  return out;
}

base::Json to_json(const BoardRecord& board) {
  return base::Json{{"body", board.body},           {"createdAt", board.created_at}, {"folderId", board.folder_id},
                    {"id", board.id},               {"revision", board.revision},    {"updatedAt", board.updated_at}};
}

base::Json to_json(const OutlineEntry& entry) {
  return base::Json{{"height", entry.height}, {"id", entry.id}, {"kind", entry.kind}, {"text", base::value_or_null<base::Json>(entry.text)},
                    {"width", entry.width},   {"x", entry.x},   {"y", entry.y}};
}

// Two revisions are written from separate fields: one inside "board" and one beside it.
base::Json to_json(const BoardReadRecord& read) {
  base::Json out{{"board", to_json(read.board)},
                 {"description", read.description},
                 {"outline", array_of(read.outline)},
                 {"revision", read.revision},
                 {"tags", read.tags}};
  if (read.deep_link) out["deepLink"] = *read.deep_link;
  return out;
}

base::Json to_json(const SearchHitRecord& hit) {
  base::Json spans = base::Json::array();
  // Each span becomes a two-number array, so the pair (4, 7) is written as [4,7].
  for (const auto& [start, length] : hit.spans) spans.push_back(base::Json::array({start, length}));
  return base::Json{{"folderId", hit.folder_id},    {"id", hit.id},
                    {"kind", hit.kind},             {"matchLen", hit.match_len},
                    {"matchStart", hit.match_start}, {"rank", hit.rank},
                    {"snippet", hit.snippet},       {"spans", std::move(spans)},
                    {"title", hit.title},           {"updatedAt", hit.updated_at}};
}

base::Json to_json(const std::vector<SearchHitRecord>& hits) { return array_of(hits); }

base::Json to_json(const QueryResult& result) {
  base::Json clauses = base::Json::array();
  for (const auto& clause : result.clauses) {
    clauses.push_back(base::Json{{"field", clause.field}, {"operator", clause.op}, {"value", clause.value}});
  }
  base::Json rows = base::Json::array();
  for (const auto& row : result.notes) {
    // An explicit object keeps a row without metadata as {} and not null. Values stay arrays even
    // when there is one, so a single tag "a" gives "tags": ["a"].
    base::Json metadata = base::Json::object();
    for (const auto& [field, values] : row.metadata) metadata[field] = values;
    base::Json out{{"filename", row.filename}, {"id", row.id},           {"metadata", std::move(metadata)},
                   {"path", row.path},         {"snippet", row.snippet}, {"title", row.title}};
    if (row.deep_link) out["deepLink"] = *row.deep_link;
    rows.push_back(std::move(out));
  }
  return base::Json{{"count", result.count},
                    {"notes", std::move(rows)},
                    {"query", base::Json{{"clauses", std::move(clauses)}, {"source", result.source}}}};
}

base::Json to_json(const FolderMetaRecord& folder) { return store::to_json_value(folder); }

base::Json to_json(const std::vector<FolderMetaRecord>& folders) { return array_of(folders); }

base::Json to_json(const NoteMetaRecord& meta) { return store::to_json_value(meta); }

base::Json to_json(const std::vector<NoteMetaRecord>& metas) { return array_of(metas); }

base::Json to_json(const NoteListing& listing) {
  // Both lists hold store types, so these calls reach the vector overloads above and, through
  // array_of, the store's writers.
  return base::Json{{"folders", to_json(listing.folders)}, {"notes", to_json(listing.notes)}};
}

base::Json help_object(std::string_view usage) { return base::Json{{"help", usage}}; }

base::Json folder_id_object(std::string_view id) { return base::Json{{"id", id}}; }

base::Json main_folder_object(std::string_view id) { return base::Json{{"id", id}, {"scope", "main"}}; }

}  // namespace workspace
