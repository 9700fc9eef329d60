#pragma once
// The enrichment write: under the vault registry lock, the note is read
// again, and only when its body is still the one the model saw are the
// answer's fields written (trust "tidy" or "organize") or proposed in the
// journal (trust "suggest"). A field the person has edited is never
// overwritten; earlier open proposals of the note are withdrawn first. The
// note is then settled for its body in the organizer's state file, even when
// nothing new was written, so it is not asked about again until it changes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.h"
#include "base/result.h"
#include "organizer/note_enrichment.h"
#include "organizer/organizer_file.h"
#include "organizer/organizer_file.h"

namespace store {
class CorpusState;
}

namespace organizer {

// The note's body changed since the model's answer was asked: nothing was
// written.
struct StaleNote {
  bool operator==(const StaleNote&) const = default;
};

struct EnrichmentDone {
  std::uint64_t proposals = 0;
  std::uint64_t applied = 0;
  bool changed = false;  // an earlier proposal was withdrawn
  bool operator==(const EnrichmentDone&) const = default;
};

struct EnrichmentWrite {
  std::string_view root_id;
  const std::filesystem::path& root;    // the folder the pass works on
  std::string_view rel;                 // the note's vault-relative path
  const std::optional<std::string>& id;  // its front-matter id
  std::string_view title;
  std::string_view body_hash;           // the body the model saw
  std::string_view note_key;
  const std::optional<AnnotationAnswer>& answer;  // none: an unusable answer
  std::span<const std::string> writable;          // fields judged writable before asking
  bool apply = true;                              // false with trust "suggest"
  std::string_view model;                         // the pass's model id text
  std::string_view now;                           // RFC 3339, taken just before the write
};


// Errors: "corpus lock poisoned", "corpus root unavailable: {}", the vault-
// changed sentence, the read's
// system message, the journal's and the field writer's sentences, the state
// file writer's. Fields and entries made before a failure stay.
base::Result<std::variant<StaleNote, EnrichmentDone>> apply_enrichment(store::CorpusState& registry,
                                                                        const EnrichmentWrite& write,
                                                                        OrganizerFile& state,
                                                                        base::Clock& clock = base::real_clock());

}  // namespace organizer
