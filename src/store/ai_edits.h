#pragma once
// The changes the AI features make to notes: saving a body a chat model
// produced, and the switch that lets on-device models read one secure note.
//
// A model edits only what it may read (Notes::read_for_ai), never a locked
// note, and never moves text that came out of a secure note into a note
// that is not secure. Both writes run under the note's lock file, and every
// refusal leaves the file as it was.
#include <string_view>

#include "base/result.h"
#include "store/note_meta.h"

namespace store {

class CorpusStore;

inline constexpr std::string_view kAiLockedRefusal =
    "This note is locked \u2014 no AI may edit it. Unlock it from the note's menu first.";
inline constexpr std::string_view kAiSecureTextRefusal =
    "This text came out of a secure note, so it can only be written into a note that is itself secure. Use "
    "create_note instead \u2014 the new note will be marked secure.";
inline constexpr std::string_view kLocalAiNeedsSecure = "Local AI access is only meaningful for a secure note";

// Writes `body` into the note `reference` (a note id or a vault-relative
// path) for a model whose locality is `local_model`. In order: the reference
// is resolved; CorpusStore::ensure_writable; the note's lock file; the
// current text through Notes::read_for_ai (its refusals pass through); a
// locked note (kAiLockedRefusal); a body that may not go to a remote model
// (store::secret::blocked_for_remote) for a note that is neither marked nor named
// secure and holds no secret-shaped text (kAiSecureTextRefusal); the
// revision check; the shared note write (Notes::write_resolved). Answers
// the note's record (the root's own ids) and the revision of the bytes
// read back ("read saved note {}: {}" when that fails). The body is checked
// against the process-wide passages as they stand: a caller waits for their
// warming (SecureFingerprints::wait_until_warm) before it takes any lock.
base::Result<WriteResult> write_for_ai(CorpusStore& store, std::string_view reference, std::string_view body,
                                       bool local_model, std::string_view expected_revision);

// Sets the note's "local_ai_allowed" line to `allowed`: every earlier such
// line goes and one is appended after the other kept lines. In order: the
// two write guards (format out of range, connected read-only); the
// reference; the note's lock file; the read (the error's own text). A note
// marked secure only gets the line. A note whose body holds secret-shaped
// text, or whose title or file name carries a secure keyword, is marked
// "secure: true" first and its path added to .gitignore (a failure there
// leaves the note unwritten). Any other note: kLocalAiNeedsSecure. The
// watcher is not told to ignore the write.
base::Status set_local_ai_access(CorpusStore& store, std::string_view reference, bool allowed);

}  // namespace store
