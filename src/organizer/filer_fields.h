#pragma once
// The front-matter fields the organizer (the filer) writes into notes: the
// summary, tags and links it finds and the area it files a note into.
#include <array>
#include <string_view>

#include "base/result.h"

namespace store {
class CorpusStore;
}  // namespace store

namespace organizer {

// Front-matter keys set_ai_field writes.
inline constexpr std::array<std::string_view, 9> kFilerWritableFields = {
    "summary", "tags", "links", "anchors", "area", "filed_by", "filed_at", "suggested_area", "area_confidence"};

// Writes one organizer-managed front-matter field into a note under its lock
// file (an empty value removes it). Errors: the Librarian's refusal, "`{}` is
// not a filer-writable field", the reference and guard refusals, lock texts,
// the read error, the write error.
base::Status set_ai_field(store::CorpusStore& store, std::string_view reference, std::string_view field,
                          std::string_view value);

}  // namespace organizer
