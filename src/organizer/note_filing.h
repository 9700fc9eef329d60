#pragma once
// The Librarian's filing writers over a store: moving a note into an area,
// filing it by its `area` line, and placing an area's index note. Each checks
// the vault's Librarian switch and organizer::librarian_write_guard, then
// does the plain work through the store.
#include <string_view>

#include "base/result.h"
#include "store/note_meta.h"

namespace store {
class CorpusStore;
}

namespace organizer {

// Moves a note (by id or path) into the folder `target_folder` under the
// note's lock file, keeping its id. Errors: the Librarian's refusal, the
// reference's and guard's refusals, "already in {}", lock texts, "read {}:
// {}", "note has no id", relocate_note's.
base::Result<store::NoteMeta> filer_move(store::CorpusStore& store, std::string_view reference,
                                          std::string_view target_folder);

// Moves a note into wiki/<area> after its `area` line ("people/<group>"
// names one of the Librarian rules' person groups). Errors: the Librarian's
// refusal, "read {}: {}", "note has no `area` to file into",
// "invalid area: {}", and filer_move's.
base::Result<store::NoteMeta> file_note(store::CorpusStore& store, std::string_view reference);

// Writes wiki/<area>/_index.md, or removes it when `body` is empty. Errors:
// the Librarian's refusal, "invalid area: {}", the guard's refusals, lock
// texts, "create wiki/{}: {}", "remove {}: {}", the write error.
base::Status write_area_index(store::CorpusStore& store, std::string_view area, std::string_view body);

}  // namespace organizer
