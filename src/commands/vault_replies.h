#pragma once
// The reply writers the vault commands share, so every command that answers
// with a note record writes it with the same keys in the same order.
#include <string>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/result.h"
#include "commands/reply.h"
#include "store/corpus_store.h"
#include "store/note_meta.h"
#include "store/note_records.h"
#include "workspace/reply_records.h"

namespace commands {

// The note summary record followed by "revision", or the sentence.
Reply respond_note_meta(base::Result<store::WriteResult> result);
// The note summary record alone, or the sentence.
Reply respond_note_summary(base::Result<store::NoteMeta> result);
// {"body", "revision"}, or the sentence.
Reply respond_body_revision(base::Result<workspace::BodyRevision> result);
// {"contents", "revision"}, or the sentence.
Reply respond_contents_revision(base::Result<workspace::ContentsRevision> result);
// null, or the sentence.
inline Reply respond_unit(base::Status status) { return reply_from(std::move(status)); }

// {"folders":[...],"notes":[...]} as compact text: the folders first, each
// list in the listing's order. Written straight as text, since a vault may
// hold tens of thousands of notes; send it with raw_json().
std::string listing_text(const store::Listing& listing, std::optional<std::size_t> limit = std::nullopt);
// What a caller may narrow a listing to: some members of each note, and
// only the notes of some ids (in the listing's order, ids it lacks left out).
struct ListingShape {
  std::optional<std::size_t> limit;
  store::NoteMembers members = store::NoteMembers::all();
  std::optional<std::vector<std::string>> ids;
};
std::string listing_text(const store::Listing& listing, const ListingShape& shape);
// A JSON array of note summary records.
base::OrderedJson note_list_json(const std::vector<store::NoteMeta>& notes);

}  // namespace commands
