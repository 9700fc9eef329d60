#pragma once
// Writing a new note into a contract vault (command tavrin_write_note), for
// example a note saved out of a chat. The text is written exactly as given,
// into the lane its own front matter and the vault's Librarian setting
// choose, and never over an existing file: a taken name gets a number,
// "idea.md", "idea (2).md", "idea (3).md", ….
//
// Lanes:
//   front matter with the line "secure: true" -> wiki/_secure (and the note's
//                                                 path is added to .gitignore)
//   Librarian on (the default)                 -> wiki/_inbox
//   Librarian off (brainEnabled false)         -> wiki
//
// Creations in one folder are serialised by the lock file of
// `.velkin-note-create` in that folder, across processes.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/suppress_set.h"
#include "vault/contract_write.h"

namespace vault {

// The suppress set of the open vault root whose canonical folder is the
// given one; nullptr when no open root has that folder. The running
// application answers from its vault registry (CorpusState) under its lock,
// failing with "corpus lock poisoned" when that lock is poisoned.
using OpenRootLookup =
    std::function<base::Result<std::shared_ptr<store::SuppressSet>>(const std::filesystem::path&)>;

struct WriteNoteArgs {
  std::string root;      // "root"
  std::string stem;      // "stem", the file name without ".md"
  std::string contents;  // "contents", the whole note
};

enum class NoteLane { Secure, Inbox, Wiki };

// The lane's folder relative to the root: "wiki/_secure", "wiki/_inbox", "wiki".
std::string_view lane_folder(NoteLane lane);

// Whether the note's front matter holds the line "secure: true" (trimmed).
// The block opens with "---" and a line break ("\n" or "\r\n") and closes at
// the first "\n---"; a "\r" before a line break is ignored, so a note saved
// with Windows line endings is still recognised as secure.
bool note_is_secure(std::string_view contents);

// The lane a note goes to: secure by its front matter; otherwise by the
// boolean brainEnabled of `.velkin/settings.json` (missing file, not JSON,
// or no boolean: on), read from the root's handle without following a link.
// Error: "read Librarian setting before note creation: {}".
base::Result<NoteLane> choose_note_lane(const platform::files::RootDir& root, std::string_view contents);

// Answers the new note's absolute path as text. Errors: the root refusals,
// "canonicalize corpus root {}: {}", "corpus root unavailable: {}",
// "unsafe chat slug: {}", the lane and lock sentences, .gitignore's
// (store/gitignore.h: store::gitignore_add),
// "raw-vault note creation escaped the wiki root: {}", the path refusals and
// the atomic write's.
base::Result<std::string> tavrin_write_note(const ContractEnv& env, const OpenRootLookup& open_root,
                                            const WriteNoteArgs& args);

}  // namespace vault
