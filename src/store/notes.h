#pragma once
// Reading, writing, securing and moving notes (note_read.cpp,
// note_write.cpp, secure_notes.cpp, gitignore.cpp, note_move.cpp,
// corpus_alias_cleanup.cpp; the Librarian's filing is organizer/note_filing.h
// over these). A cheap view over a CorpusStore with no state of its own:
// callers write `store.notes().write(...)`.
//
// Every writer follows the guarded order: resolve, lock, read, check the
// revision, mark in the suppress set, write atomically, unlock. A file the
// store places never replaces another: the final rename refuses a taken name
// and the next free name is tried.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/beneath.h"
#include "store/corpus_store.h"
#include "store/note_meta.h"
#include "store/note_records.h"

namespace store {

struct AliasCleanupReport;

// The part of Notes that also works on a const store.
class ConstNotes {
 public:
  explicit ConstNotes(const CorpusStore& store) noexcept : store_(store) {}

  // None when the file may enter the sinks, else "read-only vault",
  // "not a file" or "outside Velkin storage".
  std::optional<std::string> file_lifecycle_block(std::string_view rel) const;

 private:
  const CorpusStore& store_;
};

class Notes {
 public:
  explicit Notes(CorpusStore& store) noexcept : store_(store) {}

  // A note for the editor: body without the block, revision, folder, times.
  // Errors: "note not found: {}", resolve_in_root's refusals, "read {}: {}".
  base::Result<NoteDocument> read(std::string_view id);

  // The whole file text (block included) for a language model, or a refusal:
  // "not available to AI: {}" outside the app zone, a secure note never to a
  // remote model and to an on-device one only with local-AI permission.
  base::Result<std::string> read_for_ai(std::string_view reference, bool local_model);

  base::Result<CorpusOverview> overview();
  base::Result<std::vector<TaskItem>> tasks();
  // Notes marked secure (with an id) that lie directly in the intake lane.
  std::vector<SecureRepairCandidate> secure_repair_candidates() const;

  // The shared write path of every body edit: keeps the managed metadata and
  // aliases, renames the file after its title, keeps .gitignore in step for a
  // secure note, and turns on protection for a title with a secure keyword.
  // No permission check and no lock of its own.
  base::Result<NoteMeta> write_resolved(std::string_view id, std::string_view body, std::string rel);
  // Unguarded write (task toggle, welcome-note upgrade): no revision, no lock.
  base::Result<NoteMeta> write(std::string_view id, std::string_view body);
  // The revision-guarded write under the note's lock file. A stale revision
  // passes only when `expected_body` equals the current body.
  base::Result<WriteResult> write_if_revision_with_body_base(std::string_view id, std::string_view body,
                                                            std::string_view expected_revision,
                                                            std::optional<std::string_view> expected_body);
  base::Result<NoteMeta> create_with_policy(std::string_view folder_id, std::string_view body, bool secure);
  base::Result<FolderMeta> create_folder(std::string_view name, std::optional<std::string_view> parent);
  // Moves a note whose body is blank to the Trash.
  base::Status discard_blank(std::string_view id);

  // Secure protection on or off under the note's lock.
  base::Status set_secure(std::string_view reference, bool on);
  // The work under that lock: none when the note stays where it is, else its
  // record at the new place.
  base::Result<std::optional<NoteMeta>> set_secure_protection(std::string_view rel, bool on);
  // Moves a note into another folder, rewriting origin, aliases and the
  // secure line as the target asks. Takes no lock and checks no permission
  // (relocate_note_locked below calls it under the note's lock).
  base::Result<NoteMeta> relocate_note(std::string_view id, std::string_view rel, std::string_view target_folder);
  // relocate_note for the note at `rel` with the id its block holds, read
  // and moved under the note's lock file, so no writer can change its id or
  // its text between the two. Checks no permission (the Librarian's
  // filer_move checks its own first). Errors: lock texts, "read {}: {}",
  // "read {}: stream did not contain valid UTF-8", "note has no id",
  // relocate_note's.
  base::Result<NoteMeta> relocate_note_locked(std::string_view rel, std::string_view target_folder);
  // One line of the vault's .gitignore, under the ignore file's lock.
  base::Status gitignore_add(std::string_view entry);
  base::Status gitignore_remove(std::string_view entry);

  // Moving between folders and through Archive and Trash.
  base::Result<NoteMeta> move_note(std::string_view reference, std::string_view target_folder);
  base::Status delete_item(std::string_view reference);
  base::Status purge(std::string_view reference);
  // Hands the item to the desktop Trash (by its absolute path), or else moves
  // it into .velkin/trash under `name` (or "N-name" when taken).
  base::Status trash_item(const platform::files::BeneathPath& item, std::string_view name, std::string_view rel);
  base::Result<std::string> move_file_to_sink(std::string_view rel, std::string_view sink);
  // Moves a file from Archive or Trash back to the folder its sink path
  // names, under the next free name, never outside the places this store
  // may write; answers the new path.
  base::Result<std::string> restore_file(std::string_view rel);

  // Finds leftover aliases in every note and, when `apply`, removes them.
  base::Result<AliasCleanupReport> alias_cleanup(bool apply);

 private:
  CorpusStore& store_;
};

inline Notes CorpusStore::notes() { return Notes(*this); }
inline ConstNotes CorpusStore::notes() const { return ConstNotes(*this); }

}  // namespace store
