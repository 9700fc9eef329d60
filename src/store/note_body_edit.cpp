/*
 * Replaces a note's body by running the note writer as the apply step of a guarded edit, after the
 * caller's own read and check; the record and path the writer yields leave that step through
 * captured locals.
 */
#include "store/note_body_edit.h"

#include <optional>

#include "store/corpus_store.h"
#include "store/store_edit.h"
#include "store/note_records.h"
#include "store/notes.h"

namespace store {

base::Outcome<WriteResult> replace_note_body(CorpusStore& store, const platform::files::BeneathPath& place,
                                             std::string_view rel, std::string_view body, ReadStep read,
                                             CheckStep check,
                                             const std::function<base::Result<std::string>()>& id_of) {
  std::optional<NoteMeta> meta;
  std::string saved_rel;
  auto apply = [&](Found&) -> base::Outcome<Change> {
    auto id = id_of();
    if (!id) return base::fail(std::move(id.error()));
    auto written = store.notes().write_resolved(*id, body, std::string(rel));
    if (!written) return base::fail(std::move(written.error()));
    meta = std::move(*written);
    // The writer may have renamed the note, so its path is looked up again by id; reading back at
    // the old `rel` could miss the file just written.
    auto now_rel = store.rel_for_id(*id);
    if (!now_rel) return base::fail(std::move(now_rel.error()));
    saved_rel = std::move(*now_rel);
    auto saved = store.place(saved_rel);
    if (!saved) return base::fail(std::move(saved.error()));
    return Change::done(std::move(*saved));
  };
  auto edited = edit_file(store, place,
                          {.read = std::move(read),
                           .check = std::move(check),
                           .apply = apply,
                           // The write has happened; a failure to read it back is still reported.
                           .read_back = [&](const std::error_code& error) {
                             return read_saved_note_error(saved_rel, error.value());
                           }});
  if (!edited) return std::unexpected(std::move(edited.error()));
  // `meta` is set by now, since apply returns a change only after the writer has answered.
  return WriteResult{std::move(*meta), std::move(*edited->revision)};
}

}  // namespace store
