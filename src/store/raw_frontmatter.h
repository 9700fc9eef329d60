#pragma once
// A note's metadata block as the user types it in the raw block editor:
// handed out as stored, and replaced while the lines the store relies on
// keep their stored text.
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_state.h"
#include "store/root_operations.h"

namespace store {

// The metadata block of `current` replaced by the lines of `block`, the
// body kept: the whole new text. The block's blank lines at both ends go,
// then an opening "---" line and, only with it, a closing one; a "---" line
// left inside is refused ("the metadata block can't contain a bare ---
// line"). The lines of the keys id, created, owner, local_ai_allowed and
// view_tag always keep their stored text: a key's first line in the block
// takes the stored line's place and its further lines go; a key the note
// lacks is dropped; a stored line the block leaves out is put back at the
// block's start, in that key order. No lines left: the body alone (the text
// unchanged when it had no block).
base::Result<std::string> replace_raw_frontmatter(std::string_view current, std::string_view block);

// Whether a note text is secure by its metadata block: a line whose key,
// trimmed, is "secure" with any value but "false".
bool raw_block_secure(std::string_view text);

// The block of the note the wire id names, from its opening "---" line
// through the closing line and its line break, byte for byte (empty when
// the note has none), and the revision of the whole file; both come from
// one read, so they always describe the same bytes. Failures: the
// reference's and the place's sentences, the read's system error text,
// "stream did not contain valid UTF-8".
base::Result<TextRevision> read_raw_frontmatter(CorpusState& state, std::string_view wire_id);

// The note the wire id names gets the block of replace_raw_frontmatter,
// under the registry's lock and the note's lock file, when
// `expected_revision` is its current revision; answers the new revision
// (the current one, and nothing written, when the text would not change).
// Refused: an unwritable place (CorpusStore::ensure_writable), the lock
// file's and the revision check's sentences, the block's, and "Remove the
// detected secret from the note before removing secure protection" when
// secure protection goes while the body holds secret-shaped text. The watcher
// is told to ignore the write; the note's path enters .gitignore when the
// note becomes secure and leaves it when it stops being secure (a failure
// there is the answer although the note is written).
base::Result<std::string> write_raw_frontmatter(CorpusState& state, std::string_view wire_id, std::string_view block,
                                                std::string_view expected_revision);

}  // namespace store
