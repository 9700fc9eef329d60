#pragma once
// What an outside agent may do to notes: create one in the intake folder,
// replace its body, replace one exact span of it, move it to another
// physical folder, rename it, and make a physical folder to move notes into.
//
// The agent rules hold for every operation: only notes a remote reader may
// read, no YAML front matter in bodies (the store owns it), one-line titles,
// locked notes untouchable, secret-shaped text never created, and every
// change of existing text guarded by the revision the agent last read. The
// file work itself is the vault store's (managed front matter, atomic
// writes, the note index).
//
// References are resolved by the caller into `root` before the call (a wire
// id of another root never reaches these functions). Records come back with
// their ids qualified for the root.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "workspace/agent_roots.h"
#include "workspace/records.h"

namespace workspace {

// The title trimmed of white space, or "a note needs a title", "a note title
// must be one line", "a note title must not contain control characters",
// "pass the title text without Markdown heading markers".
base::Result<std::string> validate_title(std::string_view title);

// Refuses a body whose first non-blank line is "---" (front matter belongs to
// the store). A "---" further down is a Markdown rule and passes.
base::Status validate_body(std::string_view body);

// A new note in the root's intake folder (wiki/_inbox, or Inbox in a plain
// folder), its text composed from the title and the body (one matching "# "
// heading kept, none added twice). In the default root it is placed under the
// Main folder `main_parent` at once; a failure there leaves the note created.
base::Result<NoteMetaRecord> create_note(OpenRoot& root, std::string_view title, std::string_view body,
                                         std::string_view main_parent);

// Refusal of a replacement body that carries secret-shaped content; nothing
// is written.
inline constexpr std::string_view kSensitiveBodyRefusal =
    "the new note body looks sensitive \u2014 a remote agent may not write or retain it";

// The guarded body replacement: under the note's lock file, the note must be
// readable for a remote reader, not locked, and still at `expected_revision`;
// then the body is written through the store's shared write path.
[[nodiscard]] base::Result<NoteMetaRecord> check_note_writable(OpenRoot& root, std::string_view reference,
                                                               std::string_view body,
                                                               std::string_view expected_revision);

// Replaces the one occurrence of `old_text` in the body by `new_text`.
[[nodiscard]] base::Result<NoteMetaRecord> patch_note(OpenRoot& root, std::string_view reference,
                                                      std::string_view old_text, std::string_view new_text,
                                                      std::string_view expected_revision);

// Moves the note into the physical folder `destination` (vault-relative).
base::Result<NoteMetaRecord> move_note(OpenRoot& root, std::string_view reference, std::string_view destination);

// Renames the note that `selector` names (id, path, title, file name or alias)
// by rewriting its title line; answers the note document read afterwards, or
// the unchanged document when the title already is `new_title`.
base::Result<NoteDocument> rename_note(OpenRoot& root, std::string_view selector, std::string_view new_title);

// A physical folder "<parent>/<name>" (or "<name>"), through the store's
// folder creation and its write guard; Main is not touched.
base::Result<FolderMetaRecord> create_disk_folder(OpenRoot& root, std::string_view name,
                                                  const std::optional<std::string>& parent);

}  // namespace workspace
