#pragma once
// Area index pages: wiki/<area>/_index.md, a generated table of the area's
// notes and their summaries. A page is rebuilt only when the fingerprint of
// its members changes; with trust "organize" it is written, with "suggest" or
// "tidy" it is proposed in the journal once per distinct page text. Index
// pages never involve a model.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "organizer/cycle_outcome.h"
#include "organizer/note_facts.h"
#include "organizer/organizer_file.h"
#include "organizer/trust_level.h"

namespace store {
class CorpusState;
}

namespace organizer {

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

// The index step of a pass, for every area of the vault in name order: an
// area without eligible notes, or whose members are unchanged since its page
// was last written, is left alone; a page that already holds the generated
// text is recorded as built (its proposal withdrawn, nothing journalled);
// otherwise the page is written (trust "organize", counted in `applied`) or
// proposed once per distinct text (counted in `proposals`). Each area's
// write, withdrawal, journal entry and state save happen under one holding
// of the registry lock. Errors: "corpus lock poisoned", "corpus root
// unavailable: {}", the page writer's, the journal's and the state file's;
// areas handled before keep their writes.
base::Status rebuild_area_index(store::CorpusState& registry, std::string_view root_id,
                                const std::filesystem::path& root, TrustLevel trust, OrganizerFile& state,
                                CycleOutcome& outcome, base::Clock& clock = base::real_clock());

}  // namespace organizer
