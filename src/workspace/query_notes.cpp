/*
 * Answers a query with one pass over the store's listing. The clauses are parsed first; then each
 * note's text and path become field values, which the clauses are tested against. Notes that pass
 * become rows in listing order until the limit is reached.
 */
#include "workspace/query_notes.h"

#include <algorithm>

#include "workspace/query_language.h"
#include "store/notes.h"

namespace workspace {

base::Result<QueryResult> query_notes(OpenRoot& root, std::string_view query, std::size_t limit) {
  auto clauses = parse_query(query);
  if (!clauses) return base::fail(clauses.error());
  // A caller asking for 500 gets min(500, 100) = 100.
  limit = std::min(limit, kMaxQueryRows);
  QueryResult result{.source = std::string(query), .clauses = std::move(*clauses), .notes = {}, .count = 0};
  auto listing = root.store.list();
  if (!listing) return base::fail(listing.error());
  for (const auto& meta : listing->notes()) {
    if (meta.kind != store::EntryKind::Note) continue;
    // An unreadable text only skips its note, whereas an unresolved path below fails the whole
    // query and drops the rows gathered so far.
    auto text = root.store.notes().read_for_ai(meta.id, false);
    if (!text) continue;
    auto rel = root.store.resolve_note_rel(meta.id);
    if (!rel) return base::fail(rel.error());
    FieldValues values = note_field_values({.listing_id = meta.id, .title = meta.title, .rel = *rel, .text = *text});
    bool matches = std::all_of(result.clauses.begin(), result.clauses.end(),
                               [&](const QueryClause& clause) { return clause_matches(clause, values); });
    if (!matches) continue;
    // Clauses may search the text, so it goes only after matching; otherwise every row's metadata
    // would carry the whole file.
    values.erase("text");
    result.notes.push_back(QueryRow{.id = qualify_id_for_root(root, meta.id),
                                    .title = meta.title,
                                    .filename = file_stem_of(*rel),
                                    .path = *rel,
                                    .snippet = meta.snippet,
                                    .metadata = std::move(values),
                                    .deep_link = deep_link(root.is_default(), meta.id, "note")});
    // Tested after adding, so a limit of 0 still answers the first match.
    if (result.notes.size() >= limit) break;
  }
  // Counts the rows returned; matches beyond the limit are never looked for.
  result.count = result.notes.size();
  return result;
}

}  // namespace workspace
