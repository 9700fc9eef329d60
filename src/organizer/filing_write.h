#pragma once
// The filing decision: under the vault registry lock, the note is read again
// and, only when its body is still the one the model saw, the plan of
// filing_choice.h is carried out — a journal proposal, a suggestion written
// into the note's front matter, or the note's area set and the note moved
// into wiki/<area>/ — then journalled and recorded in the organizer's state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.h"
#include "base/result.h"
#include "organizer/enrichment_write.h"
#include "organizer/filing_choice.h"
#include "organizer/organizer_file.h"

namespace store {
class CorpusState;
}

namespace organizer {

struct FilingDone {
  FilingResult result = FilingResult::Proposal;
  std::string new_rel;  // after a move, the note's new vault-relative path
  bool operator==(const FilingDone&) const = default;
};

struct FilingWrite {
  std::string_view root_id;
  const std::filesystem::path& root;  // the folder the pass works on
  std::string_view rel;
  const std::optional<std::string>& id;
  std::string_view title;
  std::string_view body_hash;  // the body the model saw
  FilingPlan plan;
  const FilingAnswer& answer;
  std::string_view model;      // the pass's model id text
  std::string_view now;        // RFC 3339, taken just before the decision
  std::string_view note_key;
  std::string_view row;        // the new journal id
  std::int64_t ts_ms;          // the journal time, taken before the decision
};

// Errors: "corpus lock poisoned", "corpus root unavailable: {}", the vault-
// changed sentence (enrichment_write.h), the read's,
// the field writer's and the move's sentences, the journal's, the state file
// writer's. What was written before a failure stays.
base::Result<std::variant<StaleNote, FilingDone>> apply_filing(store::CorpusState& registry, const FilingWrite& write,
                                                                OrganizerFile& state,
                                                                base::Clock& clock = base::real_clock());

}  // namespace organizer
