#include "organizer/filer_fields.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/unicode.h"
#include "organizer/librarian_enabled_store.h"
#include "organizer/librarian_write_guard.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/note_fields.h"

namespace organizer {

base::Status set_ai_field(store::CorpusStore& store, std::string_view reference, std::string_view field,
                          std::string_view value) {
  if (auto enabled = librarian_enabled(store); !enabled) return enabled;
  std::string key(base::trim(field));
  if (std::find(organizer::kFilerWritableFields.begin(), organizer::kFilerWritableFields.end(), key) ==
      organizer::kFilerWritableFields.end()) {
    return base::fail(fmt::format("`{}` is not a filer-writable field", key));
  }
  // Refused before anything is read: a line break inside the value would
  // add lines of its own to the block (a "locked: false", say).
  if (store::has_line_break(value)) return base::fail("a front-matter value cannot contain a line break");
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (auto guard = librarian_write_guard(store, *rel); !guard) return guard;
  // Only a Markdown note has a block to file into: any other file of the
  // Library (a JSON file, an attachment) is refused, never given one.
  if (auto note = store::resolve_markdown_note(store, *rel); !note) return base::fail(note.error());
  return store::set_filer_field(store, *rel, key, value);
}

}  // namespace organizer
