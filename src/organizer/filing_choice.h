#pragma once
// Filing a note of the intake folder (wiki/_inbox) into one area: the areas
// offered, the prompt, the reading of the model's answer and the decision
// table that turns trust, confidence and threshold into what happens. The
// write itself is filing_write.h.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "organizer/note_enrichment.h"
#include "organizer/note_facts.h"
#include "organizer/trust_level.h"

namespace organizer {

inline constexpr std::string_view kIntakePrefix = "wiki/_inbox/";

// An area a note may be filed into: a folder under wiki/ (or a person group
// "People/<group>") and a one-line description, possibly empty.
using FilingArea = AreaEntry;

// The vault's areas for filing: with person groups, every area named
// "people" (ASCII case ignored) gives way to one "People/<group>" area per
// group, in the rules' order. An area whose name could not be written into a
// note's metadata (a control character) is not offered.
std::vector<FilingArea> filing_areas(std::vector<FilingArea> vault_areas, std::span<const std::string> groups);

// The filing prompt. `fields` are the note's front-matter values; a `tags`
// value other than "" and "[]" is shown to the model.
std::string filing_prompt(std::string_view title, std::string_view body, const FieldMap& fields,
                          std::span<const FilingArea> areas, std::span<const std::string> filing_rules);

struct FilingAnswer {
  std::string area;        // spelled as in the area list
  double confidence = 0;   // within 0..1
  bool operator==(const FilingAnswer&) const = default;
};

// Reads the model's reply from its first "{" to its last "}": nothing when it
// is no JSON object or its "area" names no listed area (ASCII case ignored;
// "none" names none). A confidence that is missing, not a number or not
// finite is 0; it is clamped to 0..1.
std::optional<FilingAnswer> parse_filing_answer(std::string_view reply, std::span<const FilingArea> areas);

// What a filing answer leads to.
enum class FilingResult {
  Proposal,       // a journal entry only, status "proposed"
  FieldsWritten,  // suggested_area and area_confidence written into the note
  Moved,          // area, filed_by and filed_at written, the note moved
};

struct FilingPlan {
  bool below = false;  // confidence < threshold
  bool act = false;    // the note is written
  FilingResult result = FilingResult::Proposal;
};

// trust "suggest" never writes; otherwise a confidence below the threshold
// writes a suggestion, and one at or above it moves a note that has an id
// (a note without an id only gets a proposal).
FilingPlan plan_filing(TrustLevel trust, double confidence, double threshold, bool has_id);

// The confidence as written into `area_confidence`: two decimals, "0.87".
std::string confidence_text(double confidence);

}  // namespace organizer
