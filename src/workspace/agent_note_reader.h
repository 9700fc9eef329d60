#pragma once
// Reading one note on behalf of an outside agent, over a store that has no
// reader of its own for this yet. Both functions follow the store's rules
// for remote readers: the path is resolved inside the root (no "..", no
// symbolic link anywhere on the way, no escape from the root), notes outside
// the app's zones are refused, and a secure or secret-shaped note never
// leaves. When the store gains its own readers these become thin calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/corpus_store.h"

namespace workspace {

inline constexpr std::string_view kSecureNoteRemoteRefusal =
    "This note is secure and can never be sent to a remote model.";

// The vault's secure keywords from its settings; none in a plain folder (its
// names are never matched) or when the settings cannot be read.
std::vector<std::string> secure_keywords_of(const corpus::CorpusStore& store);

// Whether a note counts as secure: a "secure" line with any value but
// "false", "secureContext: true", a secret-shaped body, or (in a vault) a
// title or file name carrying one of `keywords`.
bool note_is_secure(const corpus::CorpusStore& store, const std::vector<std::string>& frontmatter_lines,
                    std::string_view body, std::string_view title, std::string_view rel,
                    const std::vector<std::string>& keywords);

// The whole text of the note that `reference` (note id or vault-relative
// path) names, for a remote reader. Errors: the store's reference sentences,
// "not available to AI: {}" (a path outside the app's zones and the
// contract's reserved notes), the system's error text of a failed read, and
// kSecureNoteRemoteRefusal.
base::Result<std::string> read_note_for_agent(corpus::CorpusStore& store, std::string_view reference);
// The same with the vault's secure keywords already read.
base::Result<std::string> read_note_for_agent(corpus::CorpusStore& store, std::string_view reference,
                                              const std::vector<std::string>& keywords);

// The editor's view of one note file.
struct NoteFileRecord {
  std::string folder_id;
  std::string disk_folder_id;
  std::string body;  // after the front matter, one leading line break dropped
  std::string revision;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool pinned = false;
  std::optional<std::string> origin;  // only inside Archive or Trash
};

// Builds the record from a note's complete bytes and its vault-relative path.
NoteFileRecord note_file_record(const corpus::CorpusStore& store, std::string_view rel, std::string_view bytes);

// The complete bytes of the file at `rel`, resolved inside the root and
// opened without following a final symbolic link. Error: "read {}: {}" (the
// relative path, the system's error text) or resolve_in_root's refusals.
base::Result<std::string> read_note_bytes(const corpus::CorpusStore& store, std::string_view rel);

}  // namespace workspace
