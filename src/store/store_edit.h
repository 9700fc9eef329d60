#pragma once
// The guarded edit (guarded_edit.h) of a file beneath an open root, run the
// way the store's writers run it, so each writer hands in only what is its
// own: how the file is judged and what to write.
//
//   the root's place for the file (or the caller's, already resolved)
//   -> the guarded edit on the store's clock: lock, read, check, apply
//   -> the place marked in the root's suppress set right before the write,
//      so the root's watcher does not take the change for an outside edit
//   -> answer, with the lock still held by the answer
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/beneath.h"
#include "store/guarded_edit.h"

namespace store {

class CorpusStore;

// The sentence of a found file that is not UTF-8 where text is expected.
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

// The whole file's bytes; any failure, a missing file included, is the
// system's error text (base::system_error_text).
ReadStep read_system_bytes();

// A writer's own steps. The checks run in this order: UTF-8, revision, the
// caller's own.
struct FileEdit {
  // How the file is read once its lock is held. Default: the whole file;
  // any failure, a missing file included, is the system's error text. None:
  // nothing is read and the steps see none.
  ReadStep read = read_system_bytes();
  // Set: found bytes must be UTF-8, this sentence otherwise.
  std::optional<std::string> utf8 = std::nullopt;
  // Set: the note revision "fnv1a64:…" the caller quoted must be the found
  // bytes' (revision_matches: a missing file counts as empty bytes).
  std::optional<std::string> expected_revision = std::nullopt;
  // The caller's own judgement; none: nothing more.
  CheckStep check = nullptr;
  ApplyStep apply = nullptr;
  // Whether the place enters the root's suppress set right before the write
  // (writers that reach the file through a writer marking it themselves, or
  // files the watcher does not report, leave it out).
  bool suppress = false;
  // As EditSteps::read_back.
  ReadFailure read_back = nullptr;
};

// The guarded edit of the file at `place`, beneath the root of `store`.
// Failures: guarded_edit's, with their kinds (a stale revision is a
// conflict), each leaving the file as it was except a failed read-back.
[[nodiscard]] base::Outcome<Edited> edit_file(CorpusStore& store, const platform::files::BeneathPath& place,
                                              FileEdit edit);

// The same for the file `rel` (vault-relative), found from the root's
// handle first; a place that cannot be found is its sentence, and nothing
// is locked.
[[nodiscard]] base::Outcome<Edited> edit_file(CorpusStore& store, std::string_view rel, FileEdit edit);

// An edit's failure as its sentence alone, for writers that answer only
// whether the edit worked; the lock goes with the answer.
base::Status edit_status(base::Outcome<Edited> edited);

// The file at `rel` below `root` replaced whole by `text`, under its lock
// file and atomically, for writers that hold only a vault's root (no open
// store, so no watcher mark). Errors: the place refusals, the guarded edit's
// lock and write sentences.
base::Status replace_whole_file(const platform::files::RootDir& root, std::string_view rel, std::string_view text,
                                base::Clock& clock, platform::files::FileSystem& fs);

}  // namespace store
