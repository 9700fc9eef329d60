#pragma once
// The portable query language of `notes query`: a line of clauses such as
// `area:projects tags:payments`, `updated:>=2026-07-01` or a quoted phrase,
// all of which must hold. Tokens are split at white space outside quotes; a
// backslash takes the next character literally. A token without ":" searches
// the note's text; otherwise it is field, operator, value.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "workspace/records.h"

namespace workspace {

// Errors: "query must contain at least one clause",
// "unterminated quote in query".
base::Result<std::vector<std::string>> tokenize_query(std::string_view query);

// One token as a clause. Errors: "a query field must not be empty",
// "unknown query field: {}", "query field {} needs a value",
// "invalid query operator for {}",
// "ordering is supported only for created and updated",
// "{} needs an ISO YYYY-MM-DD value".
base::Result<QueryClause> parse_query_clause(std::string_view token);

// The whole query; the first failing token decides.
base::Result<std::vector<QueryClause>> parse_query(std::string_view query);

// A note's values by field name: its front-matter lines, then the computed
// fields (id, created, updated, pinned, title, path, filename, text).
using FieldValues = std::map<std::string, std::vector<std::string>>;

struct QueryNote {
  std::string listing_id;
  std::string title;
  std::string rel;   // vault-relative path of the note file
  std::string text;  // the whole file text
};
FieldValues note_field_values(const QueryNote& note);

// The values of one front-matter line's value text (lists in brackets split
// at ",", quotes stripped).
std::vector<std::string> front_matter_values(std::string_view value);

bool clause_matches(const QueryClause& clause, const FieldValues& values);

// The file stem of a vault-relative path; empty when it has none.
std::string file_stem_of(std::string_view rel);

}  // namespace workspace
