#pragma once
// Vault-wide passes over secure notes, run on one store under the registry's
// lock: protecting every Library note whose name carries a secure keyword,
// and moving the notes that are marked secure but still lie in the intake
// lane into the secure lane, each move written to the action journal.
// Protection itself is Notes::set_secure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "store/index_file.h"

namespace store {

class CorpusStore;

// The index's paths that may be protected by keyword: below "wiki/", not
// below "wiki/_secure/", ending in ".md" (byte comparisons), in the index's
// own order.
std::vector<std::string> unsecured_wiki_note_rels(const NoteIndex& index);

// Makes secure every qualifying note (unsecured_wiki_note_rels, in byte
// order) that has a block, is not marked secure yet and whose title or file
// name carries one of the vault's secure keywords; answers how many it
// changed. Answers 0 without reading a note in a plain folder or when the
// vault has no keywords. Unreadable notes are skipped. Errors: the two write
// guards, then the first failure of Notes::set_secure, which ends the pass
// (notes protected before it stay protected).
base::Result<std::uint64_t> secure_by_keywords(CorpusStore& store);

// What a repair did.
struct SecureRepairReport {
  std::uint64_t repaired = 0;
  std::vector<std::string> failed;  // one sentence per note not fully repaired

  bool operator==(const SecureRepairReport&) const = default;
};

// Keys, in order: repaired, failed.
base::OrderedJson to_json(const SecureRepairReport& report);

inline constexpr std::string_view kRepairNeedsSecureMark = "Repair applies only to a note explicitly marked secure";
inline constexpr std::string_view kSecureNeedsIdRefusal = "secure notes require a stable frontmatter id";

// "The note moved to the protected lane, but journaling failed: {}".
std::string protected_lane_journal_error(std::string_view journal_error);

// The journal line of one repaired note: a compact JSON object with the keys
// in byte order (action "repair", after, before, a new ULID id, mode "",
// noteId, noteTitle "", noteUlid, status "applied", ts in Unix ms, 0 before
// the epoch). The title of a protected note is never journalled.
std::string secure_repair_journal_line(std::string_view before, std::string_view after, std::string_view note_id,
                                       base::Clock& clock);

// Moves every repair candidate (Notes::secure_repair_candidates) into the
// secure lane and journals each move. A candidate that fails adds its
// sentence to `failed` and the repair goes on; a journal failure after the
// move is protected_lane_journal_error and the note is not counted.
// Errors: the two write guards only.
base::Result<SecureRepairReport> secure_repair_apply(CorpusStore& store);

}  // namespace store
