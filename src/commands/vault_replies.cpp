/*
 * Writes store and workspace results as replies. The respond functions give reply_from() a
 * converter that runs on success, while a failure sentence passes through untouched. Listings go
 * another way: listing_text() first picks the note records, then joins folder and note JSON into
 * one string.
 */
#include "commands/vault_replies.h"
#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>

#include "base/json.h"

namespace commands {

Reply respond_note_meta(base::Result<store::WriteResult> result) {
  return reply_from(std::move(result), [](const store::WriteResult& written) {
    return store::to_ordered_json(written.note, written.revision);
  });
}

Reply respond_note_summary(base::Result<store::NoteMeta> result) {
  return reply_from(std::move(result), [](const store::NoteMeta& note) { return store::to_ordered_json(note); });
}

Reply respond_body_revision(base::Result<workspace::BodyRevision> result) {
  return reply_from(std::move(result), [](const workspace::BodyRevision& reply) { return workspace::to_json(reply); });
}

Reply respond_contents_revision(base::Result<workspace::ContentsRevision> result) {
  return reply_from(std::move(result), [](const workspace::ContentsRevision& reply) { return workspace::to_json(reply); });
}

std::string listing_text(const store::Listing& listing, std::optional<std::size_t> limit) {
  return listing_text(listing, ListingShape{.limit = limit});
}

std::string listing_text(const store::Listing& listing, const ListingShape& shape) {
  // Only the records shown are built from a walk read in place.
  const store::WalkNotes& items = listing.items();
  // The limit is capped at the number of notes: of 10 notes, a limit of 3 gives 3, while 50 or no
  // limit gives 10.
  const std::size_t cut = std::min(items.count(), shape.limit.value_or(items.count()));
  std::span<const store::NoteMeta> all;
  std::vector<store::NoteMeta> picked;
  if (shape.ids) {
    const std::unordered_set<std::string_view> wanted(shape.ids->begin(), shape.ids->end());
    // The limit counts matches, not notes looked at: with five wanted ids and a limit of 2, the
    // walk stops after the second match. The id is tested first, so a full record is built for
    // matches alone. An id given twice still picks its note once, since the set holds it once.
    for (std::size_t i = 0; i < items.count() && picked.size() < cut; ++i) {
      if (wanted.contains(items.item(i).id)) picked.push_back(items.meta(i));
    }
    // The span only points into picked, so it is taken after the last push_back; growth would move
    // the records and leave it dangling.
    all = picked;
  } else if (cut < items.count()) {
    picked.reserve(cut);
    for (std::size_t i = 0; i < cut; ++i) picked.push_back(items.meta(i));
    all = picked;
  } else {
    all = listing.notes();
  }
  std::string notes = shape.members == store::NoteMembers::all() ? store::to_json_text(all)
                                                                  : store::to_json_text(all, shape.members);
  std::string out;
  // An estimate of 64 bytes a folder; longer folder records merely make the string grow.
  out.reserve(notes.size() + listing.folders().size() * 64 + 32);
  out += "{\"folders\":[";
  bool first = true;
  for (const store::FolderMeta& folder : listing.folders()) {
    if (!first) out += ',';
    first = false;
    out += store::to_json_text(folder);
  }
  out += "],\"notes\":";
  out += notes;
  out += '}';
  return out;
}

base::OrderedJson note_list_json(const std::vector<store::NoteMeta>& notes) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const store::NoteMeta& note : notes) out.push_back(store::to_ordered_json(note));
  return out;
}

}  // namespace commands
