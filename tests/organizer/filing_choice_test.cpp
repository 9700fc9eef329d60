// Filing decisions that need no vault: the areas offered, the prompt, the
// reading of the answer, and what trust, confidence and threshold lead to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organizer/filing_choice.h"

namespace {

using organizer::FilingAnswer;
using organizer::FilingArea;
using organizer::FilingResult;
using organizer::TrustLevel;

TEST(FilingChoice, PersonGroupsReplaceThePeopleFolder) {
  std::vector<FilingArea> vault = {{"Projects", "work things"}, {"people", ""}, {"Zed", ""}};
  std::vector<std::string> groups = {"Family", "Work"};
  EXPECT_EQ(organizer::filing_areas(vault, groups),
            (std::vector<FilingArea>{{"Projects", "work things"},
                                     {"Zed", ""},
                                     {"People/Family", "notes about a person, in the Family group"},
                                     {"People/Work", "notes about a person, in the Work group"}}));
  EXPECT_EQ(organizer::filing_areas(vault, {}), vault);
  // A folder name that could not be written into a note's metadata is not offered.
  std::vector<FilingArea> odd = {{"Bad\x1b", ""}, {"Good", ""}};
  EXPECT_EQ(organizer::filing_areas(odd, {}), (std::vector<FilingArea>{{"Good", ""}}));
}

TEST(FilingChoice, PromptShowsAreasRulesAndTags) {
  std::vector<FilingArea> areas = {{"Projects", "work things"}, {"Home", ""}};
  std::vector<std::string> rules = {"Recipes go to Home"};
  std::string prompt = organizer::filing_prompt("Title", " body ", {{"tags", "[a, b]"}}, areas, rules);
  EXPECT_TRUE(prompt.starts_with(
      "You file notes in a personal knowledge base. Pick the ONE best area for this note.\n\nAreas:\n"
      "- Projects: work things\n- Home\n"
      "\nThe person's own filing rules (follow them when they apply):\n- Recipes go to Home\n"
      "\nAnswer with ONLY a JSON object, no prose:\n"
      "{\"area\": \"<one area name above, or none>\", \"confidence\": <number 0 to 1>}\n"
      "\nExisting tags: [a, b]\n"));
  EXPECT_TRUE(prompt.ends_with("\nNote title: Title\n\nNote body:\nbody\n"));
  std::string plain = organizer::filing_prompt("T", "b", {{"tags", "[]"}}, areas, {});
  EXPECT_EQ(plain.find("Existing tags"), std::string::npos);
  EXPECT_EQ(plain.find("filing rules"), std::string::npos);
}

TEST(FilingChoice, AnswerParsing) {
  std::vector<FilingArea> areas = {{"Projects", ""}, {"People/Family", ""}};
  struct Case {
    std::string reply;
    std::optional<FilingAnswer> want;
  };
  const std::vector<Case> cases = {
      {R"(Sure! {"area": "projects", "confidence": 0.9} done)", FilingAnswer{"Projects", 0.9}},
      {R"({"area": " people/family ", "confidence": 1.7})", FilingAnswer{"People/Family", 1.0}},
      {R"({"area": "Projects", "confidence": -0.2})", FilingAnswer{"Projects", 0.0}},
      {R"({"area": "Projects", "confidence": "0.9"})", FilingAnswer{"Projects", 0.0}},
      {R"({"area": "Projects"})", FilingAnswer{"Projects", 0.0}},
      {R"({"area": "Projects", "confidence": 1})", FilingAnswer{"Projects", 1.0}},
      {R"({"area": "none", "confidence": 0.9})", std::nullopt},
      {R"({"area": "Elsewhere", "confidence": 0.9})", std::nullopt},
      {R"({"area": 3})", std::nullopt},
      {"no braces", std::nullopt},
      {"{not json}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(organizer::parse_filing_answer(c.reply, areas), c.want) << c.reply;
}

TEST(FilingChoice, DecisionByTrustConfidenceThresholdAndId) {
  struct Case {
    TrustLevel trust;
    double confidence;
    bool has_id;
    bool act;
    FilingResult result;
  };
  const std::vector<Case> cases = {
      {TrustLevel::Suggest, 0.95, true, false, FilingResult::Proposal},
      {TrustLevel::Suggest, 0.10, true, false, FilingResult::Proposal},
      {TrustLevel::Tidy, 0.79, false, true, FilingResult::FieldsWritten},
      {TrustLevel::Tidy, 0.79, true, true, FilingResult::FieldsWritten},
      {TrustLevel::Tidy, 0.80, true, true, FilingResult::Moved},
      {TrustLevel::Tidy, 0.80, false, false, FilingResult::Proposal},
      {TrustLevel::Organize, 1.0, true, true, FilingResult::Moved},
      {TrustLevel::Organize, 0.95, false, false, FilingResult::Proposal},
      {TrustLevel::Off, 0.95, true, false, FilingResult::Proposal},
  };
  for (const auto& c : cases) {
    auto plan = organizer::plan_filing(c.trust, c.confidence, 0.8, c.has_id);
    EXPECT_EQ(plan.act, c.act) << organizer::trust_name(c.trust) << " " << c.confidence << " " << c.has_id;
    EXPECT_EQ(plan.result, c.result) << organizer::trust_name(c.trust) << " " << c.confidence << " " << c.has_id;
    EXPECT_EQ(plan.below, c.confidence < 0.8);
  }
  EXPECT_EQ(organizer::confidence_text(0.789), "0.79");
  EXPECT_EQ(organizer::confidence_text(1.0), "1.00");
}

}  // namespace
