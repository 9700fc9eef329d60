#pragma once
// What the front end's organizer commands do: set the trust level, switch
// the Librarian on or off, ask for a run or a stop, read the status, review
// and dismiss the secure-note hints, and teach the organizer a field value
// it should treat as its own. The command adapters (commands_organizer.cpp)
// only read arguments and shape replies.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace store {
class CorpusState;
}

namespace organizer {

class OrganizerHandle;

inline constexpr std::string_view kNotRunningSentence = "the Librarian isn't running for this vault";
inline constexpr std::string_view kMarkedSecureSentence =
    "This note is marked secure \u2014 unmark it from its own menu instead.";

// A note the last cycles skipped because it is secure.
struct SecureHint {
  std::string rel;
  std::string title;
  bool flagged = false;  // marked secure in its own front matter
  bool operator==(const SecureHint&) const = default;
};
// {"rel", "title", "flagged"}, in that order.
base::OrderedJson to_json(const SecureHint& hint);

// "off", "suggest", "tidy" or "organize" exactly; anything else is "unknown
// trust level: {}". Wakes the worker whatever the level.
base::Status set_trust(const OrganizerHandle& handle, std::string_view level);

// Switches the Librarian for the running vault (not written to the vault);
// switching on asks for a sweep. Wakes the worker.
void set_brain(const OrganizerHandle& handle, bool enabled);

// Asks the running cycle to end early and drops a pending run request.
base::Status stop(const OrganizerHandle& handle);

// Asks for a run now: no quiet period, a full sweep, the work gate open
// regardless of power and idleness. Wakes the worker.
base::Status run_once(const OrganizerHandle& handle);

// {"running", "trust", "queued", "lastRunAt", "lastError", "secureSkipped",
// "modelOffline", "busy"}, in that order.
base::OrderedJson status(const OrganizerHandle& handle, store::CorpusState& registry);

// The skipped notes that are still fileable, readable and secure, in path
// order. Errors: the registry's and "corpus root unavailable: {}".
base::Result<std::vector<SecureHint>> secure_hints(const OrganizerHandle& handle, store::CorpusState& registry);

// Records that the user saw the hint for `rel` at its current text. Errors:
// "not a reviewable note: {}", the registry's, the note's read, the marked-
// secure sentence, the state file's read and write.
base::Status dismiss_secure(const OrganizerHandle& handle, store::CorpusState& registry, std::string_view rel);

// Records `value` as what the organizer last wrote into field `key` of the
// note keyed `note` (its id or path, as given). Errors: the registry's, the
// state file's read and write.
base::Status learn_field(store::CorpusState& registry, std::string_view note, std::string_view key,
                         std::string_view value);

}  // namespace organizer
