#pragma once
// The guard every Librarian write passes (filing, filer fields, area
// indexes, an agent's edit of a Library note): stricter than the store's own
// ensure_writable, it also keeps the organizer out of plain folders and away
// from locked and secure notes.
#include <string_view>

#include "base/result.h"

namespace store {
class CorpusStore;
}  // namespace store

namespace organizer {

// Its refusals.
inline constexpr std::string_view kLibrarianPlainFolderRefusal = "the Librarian only runs in a Velkin vault";
inline constexpr std::string_view kLibrarianOutOfRangeRefusal =
    "this vault's format is outside the range velkin supports — the Librarian may not write it";
inline constexpr std::string_view kLibrarianReadOnlyRefusal =
    "this vault is connected read-only — the Librarian may not write it";
inline constexpr std::string_view kLockedNoteRefusal = "note is locked — the filer must not touch it";
inline constexpr std::string_view kSecureNoteRefusal = "note is secure — the organizer must not touch it";

// Nothing when the Librarian may write the vault-relative path `rel` ("/"
// separators) of the store's root: a contract vault, in range and writable,
// a place under wiki/ outside wiki/_secure, and (when a note is there) one
// that is neither locked nor secure. Errors: resolve_in_root's refusals, the
// refusals above, "the Librarian may only write the vault's Library
// (refused: {})", the read error, "stream did not contain valid UTF-8".
base::Status librarian_write_guard(const store::CorpusStore& store, std::string_view rel);

}  // namespace organizer
