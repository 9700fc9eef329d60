#pragma once
// Area index pages: wiki/<area>/_index.md, a generated table of the area's
// notes and their summaries. A page is rebuilt only when the fingerprint of
// its members changes; with trust "organize" it is written, with "suggest" or
// "tidy" it is proposed in the journal once per distinct page text. Index
// pages never involve a model.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "organizer/trust_level.h"

namespace corpus {
class CorpusState;
}

namespace organizer {

// TEMPORARY until the note facts land.
struct IndexRow {
  std::string target;
  std::string title;
  std::string summary;
  bool operator==(const IndexRow&) const = default;
};

// Orders rows by title, then target (byte order).
void sort_index_rows(std::vector<IndexRow>& rows);

// One table cell: the text's words joined by single spaces (white space,
// control characters and line separators all separate words), every "|"
// written "\|".
std::string index_cell(std::string_view text);

// The members fingerprint: per row "target\x1Ftitle\x1Fsummary\n", all
// concatenated, FNV-1a 64 as 16 lower-case hex digits.
std::string members_hash(std::span<const IndexRow> rows);

// The page text of area `area` for its rows, in the order given.
std::string render_index_page(std::string_view area, std::span<const IndexRow> rows);

// The page text's own fingerprint, kept while a page is only proposed.
std::string page_hash(std::string_view page);

}  // namespace organizer
