#pragma once
// The walk of a vault root: turns the folder tree into listing records,
// decides every note's id, and caches each note's text.
//
// Entries are taken in bytewise name order, depth first. Hidden names
// (beginning "."), lock files of the store's writers, symbolic links and
// anything that is neither a folder nor a regular file are skipped, and so
// is the zone Other of a contract vault. Notes ("*.md") get the id of their
// front matter, else the one the previous walk (or the index cache) gave
// their path, else a fresh ULID; an id already taken earlier in the walk is
// not reused, so of two copied notes the one whose path sorts first keeps it.
//
// Everything is reached through handles from the root's (platform/beneath.h):
// a folder swapped for a link while the walk runs is not entered, and a
// note's bytes and times come from the descriptor that was opened. Names are
// walked as the system gives them; a folder whose name is not UTF-8 is listed
// under its name with U+FFFD replacements, but the files in it, and files
// whose own name is not UTF-8, are left out: their ids and paths are text and
// could not lead back to them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "store/index_file.h"
#include "store/note_meta.h"
#include "store/walk_cache.h"
#include "store/walk_notes.h"

namespace store {

// Vault-relative path -> note id, as the previous walk left it.
using PathIds = std::unordered_map<std::string, std::string>;

struct WalkOutput {
  // A note taken from the persisted walk with the id its record holds is in
  // none of `ids`, `notes` and `texts`: only in `order`, as its record's
  // place, for the listing to read in place (walk_notes.h).
  NoteIndex ids;  // note id -> vault-relative path
  std::vector<FolderMeta> folders;
  std::vector<NoteMeta> notes;
  std::vector<NoteMeta> reserved_notes;  // contract vaults: identity/, MAP.md, …
  std::unordered_map<std::string, CachedNoteText> texts;
  // Every listed item in walk order: a place in `notes`, or a record of the
  // persisted walk.
  std::vector<WalkNotes::Walked> order;

  // The entries of the persisted walk (walk_cache.h) this walk leaves.
  WalkCacheBuilder persisted;
  std::size_t notes_read = 0;    // notes whose bytes were read
  std::size_t notes_reused = 0;  // notes taken from the persisted walk
  std::size_t notes_kept = 0;    // read notes that went into `persisted`
  // Whether the persisted walk differs from the one given; `persisted` is
  // filled only then.
  bool persisted_changed = true;
  // Of every readable note's path, file key and id (and the kind of root):
  // two walks with the same digest give the search index the same notes,
  // provided both are `settled`.
  std::uint64_t digest = 0;
  // Of every note's id and path in `ids`, in walk order: two walks with the
  // same ids digest leave the same `ids`.
  std::uint64_t ids_digest = 0;
  // Every readable note was read with a key and had not changed for
  // kSettleTime: its key stands for its bytes.
  bool settled = true;
};

// Walks `folder` ("" for the root) of `root` and everything below it into
// `out`. Error: "read dir {}: {}" (a folder's full path, the system error);
// an unreadable note is left out silently, and so is a folder that turned
// into a link or a file after its parent was listed.
//
// Every file's identity is taken by statx through its folder's handle, on
// several threads when there are many.
//
// With `reuse` (asked once the folders are listed; it gives the persisted
// walk of this root, or null), a note whose path and key match an entry is
// taken from it instead of read: its text then has no body, only
// `unread_rel`.
base::Status walk(bool unrestricted, const std::filesystem::path& root, std::string_view folder,
                  const PathIds& previous, WalkOutput& out, base::Clock& clock = base::real_clock(),
                  const std::function<const WalkCacheView*()>& reuse = {});

// The previous ids as the store keeps them (note id -> path), loaded only if
// some note needs them.
struct PreviousIndex {
  std::function<const NoteIndex&()> load;
  // The XXH3 of the index file's bytes the index is (or would be) loaded
  // from; 0 when unknown. When the persisted walk was left in line with
  // these very bytes (WalkCacheMarks::index_hash), the id a record holds is
  // the one the index gives its path, and is taken without loading it.
  std::uint64_t file_hash = 0;
};

// The same, with the previous ids given as the store keeps them. A note
// taken from the persisted walk is first tried with the id its entry holds;
// the index is loaded, and turned around into paths, only if some note needs
// it.
base::Status walk_with_index(bool unrestricted, const std::filesystem::path& root, std::string_view folder,
                             const PreviousIndex& previous, WalkOutput& out, base::Clock& clock,
                             const std::function<const WalkCacheView*()>& reuse);

// The body of the note at `rel` as a walk keeps it (the front matter and the
// line break after it left out), read beneath `root` without following a
// link, and whether the note is secure or holds secret-shaped text; none
// when it cannot be read or is not UTF-8. When the file read is still the
// one of `known_clear` (a file whose whole text was found free of secrets,
// as a persisted record's is), the secret test is not run again.
struct NoteBody {
  std::string body;
  bool secret = false;
};
std::optional<NoteBody> read_note_body(const platform::files::RootDir& root, const std::string& rel,
                                       const std::optional<NoteFileKey>& known_clear = std::nullopt);

// Fills in the body of every text given that has none yet (`unread_rel`
// set), on several threads when there are many. A note found secret now is
// marked so; one that cannot be read keeps an empty body.
void read_unread_bodies(const platform::files::RootDir& root, const std::vector<CachedNoteText*>& texts);

// "<name>.lock" beside its guarded file, or a small file holding only a
// process id: the lock file of a writer at work (lock_file.h). `name` is
// looked at in the open folder `folder_fd`, not following a link.
bool is_writer_lock_file(int folder_fd, std::string_view name, bool guarded_sibling_exists);

}  // namespace store
