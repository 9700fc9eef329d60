/*
 * Holds the steps of filing that need no disk or model: building the area list, wording the
 * prompt, reading the reply and choosing the action. The same area list should go to filing_prompt
 * and parse_filing_answer, since a reply counts only if it names a listed area. The parsed
 * confidence then goes to plan_filing, whose plan says whether to propose, suggest or move.
 */
#include "organizer/filing_choice.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "base/unicode.h"
#include "organizer/text_cuts.h"

namespace organizer {

std::vector<FilingArea> filing_areas(std::vector<FilingArea> vault_areas, std::span<const std::string> groups) {
  if (!groups.empty()) {
    std::erase_if(vault_areas, [](const FilingArea& area) { return base::ascii_iequals(area.name, "people"); });
    for (const auto& group : groups) {
      vault_areas.push_back({fmt::format("People/{}", group), fmt::format("notes about a person, in the {} group", group)});
    }
  }
  // Runs after the groups are added, so a group name with unfit characters is dropped as well.
  std::erase_if(vault_areas, [](const FilingArea& area) { return unfit_for_front_matter(area.name); });
  return vault_areas;
}

std::string filing_prompt(std::string_view title, std::string_view body, const FieldMap& fields,
                          std::span<const FilingArea> areas, std::span<const std::string> filing_rules) {
  std::string prompt = "You file notes in a personal knowledge base. Pick the ONE best area for this note.\n\nAreas:\n";
  for (const auto& area : areas) {
    if (area.description.empty()) {
      prompt += fmt::format("- {}\n", area.name);
    } else {
      prompt += fmt::format("- {}: {}\n", area.name, area.description);
    }
  }
  if (!filing_rules.empty()) {
    prompt += "\nThe person's own filing rules (follow them when they apply):\n";
    for (const auto& rule : filing_rules) prompt += fmt::format("- {}\n", rule);
  }
  prompt +=
      "\nAnswer with ONLY a JSON object, no prose:\n"
      "{\"area\": \"<one area name above, or none>\", \"confidence\": <number 0 to 1>}\n";
  if (auto tags = fields.find("tags"); tags != fields.end() && !tags->second.empty() && tags->second != "[]") {
    prompt += fmt::format("\nExisting tags: {}\n", tags->second);
  }
  // The cut comes before the trim, so blanks at the start of the body use up part of the limit.
  prompt += fmt::format("\nNote title: {}\n\nNote body:\n{}\n", title,
                        base::trim(first_chars(body, kPromptBodyChars)));
  return prompt;
}

std::optional<FilingAnswer> parse_filing_answer(std::string_view reply, std::span<const FilingArea> areas) {
  // Tolerates prose around the object: "Sure: {...}." is read from brace to brace.
  std::size_t open = reply.find('{');
  std::size_t close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // The false argument turns off exceptions; malformed text comes back as a discarded value
  // instead.
  base::Json value = base::Json::parse(reply.substr(open, close - open + 1), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto area = value.find("area");
  if (area == value.end() || !area->is_string()) return std::nullopt;
  std::string_view named = base::trim(area->get_ref<const std::string&>());
  auto match = std::find_if(areas.begin(), areas.end(),
                            [&](const FilingArea& listed) { return base::ascii_iequals(listed.name, named); });
  if (match == areas.end()) return std::nullopt;
  double confidence = 0;
  if (auto c = value.find("confidence"); c != value.end() && c->is_number()) confidence = c->get<double>();
  // Finiteness is tested first because NaN fails both range comparisons and would pass through;
  // 1.7 becomes 1, -0.2 becomes 0.
  if (!std::isfinite(confidence) || confidence < 0) confidence = 0;
  if (confidence > 1) confidence = 1;
  return FilingAnswer{match->name, confidence};
}

// With "organize", a threshold of 0.75 and no id, 0.62 writes a suggestion but 0.80 only proposes;
// with an id, 0.80 moves the note, and so does exactly 0.75.
FilingPlan plan_filing(TrustLevel trust, double confidence, double threshold, bool has_id) {
  FilingPlan plan;
  plan.below = confidence < threshold;
  // Only "tidy" and "organize" write; a pass never files with trust "off".
  plan.act = (trust == TrustLevel::Tidy || trust == TrustLevel::Organize) && (has_id || plan.below);
  if (!plan.act) {
    plan.result = FilingResult::Proposal;
  } else {
    plan.result = plan.below ? FilingResult::FieldsWritten : FilingResult::Moved;
  }
  return plan;
}

// For display and storage only: 0.748 is written as "0.75" although the plan compared the
// unrounded number.
std::string confidence_text(double confidence) { return fmt::format("{:.2f}", confidence); }

}  // namespace organizer
