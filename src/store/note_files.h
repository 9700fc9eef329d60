#pragma once
// A note's whole file written by a writer other than the editor: the
// organizer's area index pages (over an open store), and, for writers that
// hold only the vault's root, the starter notes of a new vault, a note
// placed in a contract vault, the demo vault's seed notes, and a note whose
// body is replaced while its metadata block stays (the brief's watchlist).
//
// Every write here is atomic; a change of a note that may exist takes the
// note's lock file first and goes through the guarded edit (guarded_edit.h),
// the way every note of the vault is changed, so a writer saving the same note
// at that moment is never overwritten half way or unseen. Every place is found
// from the root's handle.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"

namespace store {
class CorpusStore;

// Writes `body` as the whole file at the vault-relative `rel` of the store's
// root or, with an empty body, removes whatever stands there (a folder as
// well; nothing there is no error), under the file's lock. The file's folder
// is made when missing ("create {folder}: {}"); with an empty body a missing
// folder is left alone and nothing is done. `may_write` judges the write: it
// runs before a missing folder is made and again under the lock, and its
// refusal writes nothing. The watcher is told to ignore the change. Errors:
// the store's open and place refusals ("invalid path: {}"), `may_write`'s,
// lock texts, "remove {rel}: {}", the write error.
base::Status write_or_remove_note(CorpusStore& store, std::string_view rel, std::string_view body,
                                  const std::function<base::Status()>& may_write);

// Replaces the whole file at `rel` beneath `root` with `text` under its lock
// (waits measured on `clock`); the folder must exist. The lock file and the
// write go through `fs`. Errors: resolve_in_root's refusals, lock texts, the
// atomic write's.
base::Status write_note_file(const platform::files::RootDir& root, std::string_view rel, std::string_view text,
                             base::Clock& clock, platform::files::FileSystem& fs = platform::files::real_file_system());

// Makes a new note file at `target` holding `text` where nothing is: the
// bytes go through a temporary sibling named by `temp_prefix`, and the final
// rename refuses a name taken meanwhile (RenameOutcome::target_exists, the
// temporary removed), so a placed note never replaces another. The caller
// holds whatever lock orders its choice of name. Errors: the atomic
// write's.
base::Result<platform::files::RenameOutcome> create_note_file(const platform::files::BeneathPath& target,
                                                              std::string_view text, std::string_view temp_prefix);

// What a note's metadata block is when the file has one: the text up to and
// including its closing "\n---\n" line, when the file begins with "---\n".
// None otherwise.
std::optional<std::string_view> leading_block(std::string_view text);

// Gives the note at `rel` beneath `root` the body `body` under its lock: a
// file holding a block (leading_block) keeps it and gets the new body after
// it; any other file, a missing one included, becomes `fresh_note()`. The
// file is read with `read` (a file it cannot read counts as missing) and
// its folder is made first ("create {absolute folder}: {}"). Errors:
// "invalid path: {}", lock texts, the atomic write's.
base::Status set_body_keeping_block(
    const platform::files::RootDir& root, std::string_view rel, std::string_view body,
    const std::function<std::string()>& fresh_note,
    const std::function<std::optional<std::string>(const platform::files::BeneathPath&)>& read, base::Clock& clock,
    std::string_view temp_prefix);

}  // namespace store
