#pragma once
// The guarded edit: the one sequence by which a shared file (a note, a board,
// a manifest, the journal, .gitignore, a chat) is changed in place.
//
//   take the file's lock file (platform/lock_file.h)
//   -> read what the file holds now (the caller's read step)
//   -> judge it (the caller's check: a revision, a precondition)
//   -> compute what to do (the caller's apply: new bytes, nothing, removal)
//   -> replace the file atomically, or create it where nothing is, or remove it
//   -> read it back when asked
//   -> answer, with the lock still held by the answer
//
// The order is fixed here; what differs between callers (how the file is
// read, what counts as stale, the sentences) are the steps they hand in, so
// every caller keeps its own sentences. Every file operation finds the place
// from the root's handle (platform/beneath.h). A failure before the write
// leaves the file as it was, and no failure leaves the lock file behind.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "base/error.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/file_system.h"
#include "platform/lock_file.h"

namespace store {

// What the file held once the lock was taken: its bytes, or none when there
// was no file (where the read step allows that) or nothing was read.
using Found = std::optional<std::string>;

// What the apply step decided.
class Change {
 public:
  enum class Kind { keep, replace, create, remove, done };

  // Nothing to write: the edit succeeds and the file stays as it is.
  static Change keep() { return Change(Kind::keep); }
  // The file's new bytes, written atomically over it (platform::files::write_atomic).
  static Change replace(std::string bytes) { return Change(Kind::replace, std::move(bytes)); }
  // A file made where nothing is: the final rename refuses a name taken
  // meanwhile (by a writer that skips the lock), a conflict
  // "already exists: {absolute path}".
  static Change create(std::string bytes) { return Change(Kind::create, std::move(bytes)); }
  // The file removed; a failure is the system's error text alone.
  static Change remove() { return Change(Kind::remove); }
  // The apply step changed the file itself, through a writer that does more
  // than replace the bytes (one that also renames the note, say); the file
  // now lies at `at` (where it was, when none), where it is read back from.
  static Change done(std::optional<platform::files::BeneathPath> at = std::nullopt) {
    Change change(Kind::done);
    change.at_ = std::move(at);
    return change;
  }

  Kind kind() const { return kind_; }
  const std::string& bytes() const { return bytes_; }
  const std::optional<platform::files::BeneathPath>& at() const { return at_; }

 private:
  explicit Change(Kind kind, std::string bytes = {}) : kind_(kind), bytes_(std::move(bytes)) {}
  Kind kind_;
  std::string bytes_;
  std::optional<platform::files::BeneathPath> at_;
};

// Reads the file once the lock is held.
using ReadStep = std::function<base::Outcome<Found>(const platform::files::BeneathPath&)>;
// Refuses the edit (nothing is written) or lets it go on.
using CheckStep = std::function<base::Outcome<void>(const Found&)>;
// Decides the change; may take the found bytes. A failure writes nothing.
using ApplyStep = std::function<base::Outcome<Change>(Found&)>;
// The sentence for a failed read (the system's error).
using ReadFailure = std::function<std::string(const std::error_code&)>;

struct EditSteps {
  // None: nothing is read and the check and apply steps see none.
  ReadStep read;
  // None: the file is not judged.
  CheckStep check;
  ApplyStep apply;
  // Run right before the file is replaced, created or removed (the store
  // marks the place in its suppress set here, so its own change is not taken
  // for an outside edit).
  std::function<void()> before_write;
  // The temporary file's prefix (platform/atomic_write.h).
  std::string_view temp_prefix = platform::files::kWritePrefix;
  // Set: a file written (replaced, created or done) is read back, and a
  // failure to read it is this sentence; the write has happened by then.
  ReadFailure read_back;
};

struct Edited {
  // The file was replaced, created, removed or changed by the apply step.
  bool written = false;
  // The revision (store/revision.h) of the bytes the file holds afterwards,
  // where they are known: those read back, else those written.
  std::optional<std::string> revision;
  // The file's lock, still held, so the caller can describe the file as
  // written before another writer changes it. Released when this result is
  // dropped, or by lock.release() before the caller edits the file again.
  platform::files::FileLock lock;
};

// Runs the sequence above on `place`. Failures, each leaving the file as it
// was except where said: the lock's sentences (acquire_file_lock: "another
// writer is holding {} — try again in a moment" after the wait measured on
// `clock`), the read, check and apply steps' own, write_atomic's, the create
// conflict, the removal's error text, and read_back's (after the write).
[[nodiscard]] base::Outcome<Edited> guarded_edit(const platform::files::BeneathPath& place, base::Clock& clock,
                                                 const EditSteps& steps,
                                                 platform::files::FileSystem& fs = platform::files::real_file_system());

// Common read steps.
// The whole file's bytes; any failure, a missing file included, is `describe`.
ReadStep read_bytes(ReadFailure describe);
// The same with a missing file as none.
ReadStep read_bytes_or_none(ReadFailure describe);
// Whatever can be read: a file that cannot be read counts as none.
ReadStep read_if_readable();
// read_existing_text (store/readers.h): the UTF-8 text, none for a missing
// file, "couldn't read the existing file: {}" otherwise.
ReadStep read_existing();

// Common checks.
// The note revision "fnv1a64:…" the caller quoted must be the found bytes'
// (a missing file counts as empty bytes): verify_revision's kinds and
// sentences (store/revision.h).
CheckStep revision_matches(std::string expected);
// Found bytes must be UTF-8; `sentence` otherwise.
CheckStep utf8_or(std::string sentence);

}  // namespace store
