#pragma once
// Ticking one open task of a note from the task list: "[ ]" or "[/]" on the
// listed body line becomes "[x]". The list may be older than the file, so
// the line must still hold the very task the list showed.
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace store {

class CorpusStore;

// Marks the task on body line `line` (0-based, counted after the metadata
// block) of the note `reference` (note id or vault-relative path) done, when
// that line's task text (task_text_at) is still exactly `expect`. The note's
// lock file is held from the read to the write, and the body is written back
// to the very file that was resolved and read (Notes::write_resolved, which
// keeps the block and updates its managed values), never to another note
// that happens to carry the same id.
// Errors, in order: the two write guards, the reference's
// ("note not found: {}", not_a_note_refusal), the lock's, the read's own
// text, stale_task_message(), CorpusStore::ensure_writable's, the writer's.
base::Status toggle_task(CorpusStore& store, std::string_view reference, std::uint64_t line, std::string_view expect);

}  // namespace store
