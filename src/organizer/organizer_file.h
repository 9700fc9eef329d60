#pragma once
// The organizer's memory of one vault, `.velkin/organizer.json`: which body
// of each note it last settled, what it filed and wrote, which of its
// proposals still wait for the user, and when each area's index page was
// built. It travels with the vault, so another installation continues where
// this one stopped.
//
// The file is read strictly and never fails a pass: anything malformed (not
// JSON, a member of the wrong type, a member given twice in the top-level
// object, a note entry, `proposed` or an area entry) reads as the empty
// state, and the next save replaces it. A key given twice inside `notes`,
// `areas` or `lastFields` is no error: the later one wins. Members the
// format does not define are dropped at the next save; a higher `version` is
// written back unchanged.
//
// The same place fixes the organizer's entries in the action journal
// (`brain-journal.jsonl`): one compact line per decision, keys in ascending
// byte order; a proposal is withdrawn by journalling it again as "dismissed".
#include <cstdint>
#include <map>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace store {
class CorpusState;
class CorpusStore;
}  // namespace store

namespace organizer {

// The named settings file of the store that holds the state.
inline constexpr std::string_view kOrganizerFileName = "organizer";

struct ProposedState {
  std::string file;                      // body hash of a filing proposal awaiting the user
  std::string file_row;                  // its journal id
  std::string enrich;                    // body hash whose enrichment was last handled
  std::vector<std::string> enrich_rows;  // journal ids of pending enrichment proposals, oldest first
  bool operator==(const ProposedState&) const = default;
};

struct NoteState {
  std::string hash;                                   // body hash when last settled
  std::string area;                                   // area the note was filed into
  std::map<std::string, std::string> last_fields;     // field -> exact value the organizer wrote
  ProposedState proposed;
  std::string processed_at;                           // RFC 3339 UTC
  std::string secure_dismissed;                       // whole-text hash when the secure hint was dismissed
  bool operator==(const NoteState&) const = default;
};

struct AreaState {
  std::string members_hash;
  std::string built_at;
  std::string proposed_hash;
  std::string proposed_row;
  bool operator==(const AreaState&) const = default;
};

struct OrganizerFile {
  std::uint32_t version = 1;
  std::map<std::string, NoteState> notes;  // by note key (note_key)
  std::map<std::string, AreaState> areas;  // by area name

  // Total: malformed bytes give the empty state.
  static OrganizerFile parse(std::string_view bytes);
  // Two-space indentation, members in the file's fixed order, map entries in
  // ascending byte order, no final line break. Text that is not UTF-8 is
  // written with U+FFFD.
  std::string to_json() const;

  bool operator==(const OrganizerFile&) const = default;
};

// The key of a note in `notes`: its front-matter id when present and not
// empty, otherwise its vault-relative path.
std::string note_key(const std::optional<std::string>& id, std::string_view rel);

// The store's organizer.json, parsed ("{}" when missing). Errors: the
// store's read sentences.
base::Result<OrganizerFile> load_organizer_file(const store::CorpusStore& store);
// Replaces organizer.json atomically. Errors: the store's write refusals.
base::Status save_organizer_file(const store::CorpusStore& store, const OrganizerFile& file);

// The wall-clock time as RFC 3339 UTC ("…Z", fraction only when not zero);
// "" when it cannot be formatted.
std::string now_rfc3339(base::Clock& clock = base::real_clock());

// One organizer decision for the journal.
struct JournalEntry {
  std::string action;
  std::string before;
  std::string after;
  std::optional<std::string> area;
  std::optional<double> confidence;  // a value that is not finite is written as null
  std::optional<std::string> field;
  std::string note_id;
  std::string note_title;
  std::optional<std::string> note_ulid;
  std::string status;  // "proposed", "dismissed", or the caller's
};

inline constexpr std::string_view kProposedStatus = "proposed";
inline constexpr std::string_view kDismissedStatus = "dismissed";

// The entry as one compact JSON line (no line break), keys in ascending byte
// order; `area`, `confidence`, `field` and `noteUlid` only when set.
std::string journal_line(const JournalEntry& entry, std::string_view id, std::int64_t ts_ms, std::string_view model);

// Withdraws the proposal journalled under `id`: when the last entry with
// that id is "proposed", appends a copy marked "dismissed" with the current
// time. False when the id is empty (the journal is not read), absent, or its
// last entry is not a proposal. Errors: the journal's read and append
// sentences.
base::Result<bool> dismiss_journal_row(store::CorpusStore& store, std::string_view id,
                                       base::Clock& clock = base::real_clock());

// The active vault is switched while a pass runs: a write finds the root
// no longer on the folder the pass began with and writes nothing.
inline constexpr std::string_view kVaultChangedSentence = "the active vault changed during the Librarian's pass";

// Under the registry lock: withdraws the proposal `id` and saves `file`.
// Nothing is saved when the withdrawal fails. When `expected_root` is given
// and the store is no longer on that folder (the vault was switched), nothing
// is written and the error is the organizer's vault-changed sentence, so one
// vault's memory never lands in another. Errors: "corpus lock poisoned",
// "corpus root unavailable: {}", the journal's and the writer's.
base::Result<bool> dismiss_row_and_save(store::CorpusState& registry, std::string_view root_id, std::string_view id,
                                        const OrganizerFile& file, base::Clock& clock = base::real_clock(),
                                        const std::filesystem::path* expected_root = nullptr);

// Under the registry lock: records the note's enrichment as settled at
// `body_hash` (its `hash` and `proposed.enrich`, `processedAt` = `now`),
// takes out its pending enrichment proposals, withdraws each in order and
// saves. The first failing withdrawal is returned at once and nothing is
// saved (the in-memory changes stay in `file`). True when at least one entry
// was withdrawn. `expected_root` as for `dismiss_row_and_save`.
base::Result<bool> settle_enrichment(store::CorpusState& registry, std::string_view root_id, OrganizerFile& file,
                                     std::string_view note_key, std::string_view body_hash, std::string_view now,
                                     base::Clock& clock = base::real_clock(),
                                     const std::filesystem::path* expected_root = nullptr);

}  // namespace organizer
