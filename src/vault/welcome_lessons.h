#pragma once
// The notes a new vault greets its user with: the root welcome note
// "Welcome to Velkin.md" (written when a vault is created) and nine lessons
// that the welcome seeding adds to the vault. Both tables are part of the
// program, parsed once on first use by any thread and shared read-only after
// that; a table that does not parse is a defect of the build and ends the
// process at that first use.
//
// A lesson in a vault is brought up to the current text only when its body is
// exactly a text an earlier release shipped (its digest is in the history),
// so a lesson the user edited is never overwritten.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace store {
class CorpusStore;
}

namespace vault::welcome {

inline constexpr std::string_view kRootWelcomeFile = "Welcome to Velkin.md";

struct Entry {
  std::string id;        // the stable lesson key
  std::string filename;  // the note's file name, ".md" included
  std::string body;      // the complete Markdown text of the note
};

// The lesson id -> the digests of earlier bodies of that lesson.
using History = std::map<std::string, std::vector<std::string>, std::less<>>;

// The ten entries in catalogue order; the first is the root welcome note.
const std::vector<Entry>& catalog();
const History& history();

// SHA-256 of the text with CR LF and then lone CR turned into LF, as 64
// lower-case hexadecimal digits.
std::string content_hash(std::string_view text);

// Reads the note (an id or a vault-relative path) and, when its body is not
// the entry's current body but its digest is one of the lesson's earlier
// digests in `history`, writes the current body through the store (which
// keeps the note's front matter). A body the user changed is left alone.
// The store's read or write failure is returned unchanged; nothing is
// written when the read fails.
base::Status upgrade_if_untouched(store::CorpusStore& store, std::string_view note_ref, const Entry& entry,
                                  const History& history);
// The same against the program's own history().
base::Status upgrade_if_untouched(store::CorpusStore& store, std::string_view note_ref, const Entry& entry);

// For the program's own tables and for tests: the parse of a catalogue text
// (a missing or repeated id, filename or body, an empty array, or a first
// entry that is not the root welcome note are refused) and of a history text.
base::Result<std::vector<Entry>> parse_catalog(std::string_view json);
base::Result<History> parse_history(std::string_view json);

}  // namespace vault::welcome
