// The enrichment decisions that need no vault: ranking related notes, the
// prompt, which fields are the organizer's, and reading the model's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organizer/note_enrichment.h"

namespace {

using organizer::AnnotationAnswer;
using organizer::FieldMap;
using organizer::LinkableNote;

TEST(NoteEnrichment, RankingScoresNameAndFolderWords) {
  std::vector<LinkableNote> pool = {
      {"wiki/Plans/Q3 Budget.md", "Q3 Budget"},  // budget 3 + q3 3 + plan (folder) 2
      {"wiki/Budget.md", "Budget"},              // budget 3; the folder "wiki" holds no word
      {"wiki/Cooking/Soup.md", "Soup"},          // nothing: dropped
      {"wiki/x/Planets.md", "Planets"},          // plan inside the name: 3
  };
  EXPECT_EQ(organizer::rank_note_candidates("Budget plan", "for q3 and a x", pool),
            (std::vector<std::string>{"Q3 Budget", "Budget", "Planets"}));
  // One-letter words never score; an accented letter splits a word.
  std::vector<LinkableNote> split = {{"wiki/caf.md", "caf"}, {"wiki/te.md", "te"}, {"wiki/a.md", "a"}};
  EXPECT_EQ(organizer::rank_note_candidates("caf\xc3\xa9te", "a", split), (std::vector<std::string>{"caf", "te"}));
  EXPECT_TRUE(organizer::rank_note_candidates("\xc3\xa9 x", "", pool).empty());
}

TEST(NoteEnrichment, RankingTiesGoByNameAndKeepEight) {
  std::vector<LinkableNote> pool;
  for (char c = 'j'; c >= 'a'; --c) pool.push_back({std::string("wiki/") + c + " topic.md", std::string(1, c) + " topic"});
  auto ranked = organizer::rank_note_candidates("topic", "", pool);
  ASSERT_EQ(ranked.size(), 8u);
  EXPECT_EQ(ranked.front(), "a topic");
  EXPECT_EQ(ranked.back(), "h topic");
}

TEST(NoteEnrichment, CandidatesLeaveOutEveryNoteOfTheSameName) {
  std::vector<LinkableNote> pool = {{"wiki/a/Plan.md", "Plan"}, {"wiki/b/Plan.md", "Plan"}, {"wiki/Other.md", "Other"}};
  EXPECT_EQ(organizer::candidates_for(pool, "wiki/_inbox/Plan.md.md"),
            (std::vector<LinkableNote>{{"wiki/Other.md", "Other"}}));
  EXPECT_EQ(organizer::link_name_of("wiki/x/Plan.md.md"), "Plan");
}

TEST(NoteEnrichment, PromptListsCandidatesOrSaysNone) {
  std::vector<std::string> none;
  std::string bare = organizer::annotation_prompt("T", "  body  \n", none);
  EXPECT_NE(bare.find("\nRelated-note candidates: none.\n"), std::string::npos);
  EXPECT_TRUE(bare.ends_with("\nNote title: T\n\nNote body:\nbody\n"));
  std::vector<std::string> two = {"Plan", "Budget"};
  std::string listed = organizer::annotation_prompt("T", std::string(5000, 'x'), two);
  EXPECT_NE(listed.find("\nRelated-note candidates:\n- Plan\n- Budget\n"), std::string::npos);
  EXPECT_NE(listed.find("{\"summary\": \"<one line>\", \"tags\": [\"<tag>\", ...], \"links\": [\"<candidate>\", ...]}\n"),
            std::string::npos);
  EXPECT_TRUE(listed.ends_with(std::string(4000, 'x') + "\n"));
}

TEST(NoteEnrichment, WritableFieldsFollowOwnership) {
  FieldMap fields = {{"summary", "typed by hand"}, {"tags", "[]"}, {"links", "[[[Old]]]"}};
  FieldMap last = {{"summary", "what the organizer wrote"}, {"links", "[[[Old]]]"}};
  EXPECT_EQ(organizer::writable_fields(fields, &last), (std::vector<std::string>{"tags", "links"}));
  EXPECT_EQ(organizer::writable_fields(fields, nullptr), (std::vector<std::string>{"tags"}));
  EXPECT_EQ(organizer::writable_fields({}, nullptr), (std::vector<std::string>{"summary", "tags", "links"}));
  FieldMap organizers = {{"summary", "what the organizer wrote"}, {"tags", "[x]"}, {"links", " "}};
  EXPECT_EQ(organizer::writable_fields(organizers, &last), (std::vector<std::string>{"summary", "links"}));
}

TEST(NoteEnrichment, AnswerParsing) {
  std::vector<std::string> candidates = {"Plan", "Budget"};
  struct Case {
    std::string reply;
    std::optional<AnnotationAnswer> want;
  };
  const std::vector<Case> cases = {
      {"no json here", std::nullopt},
      {"} backwards {", std::nullopt},
      {"{\"other\": 1}", std::nullopt},
      {"[1]", std::nullopt},
      {"```json\n{\"summary\": \"  two\\n lines\\t here \"}\n```", AnnotationAnswer{"two lines here", {}, {}}},
      {R"({"tags": ["Alpha", "alpha ", "a,b", "[x]", "", 3, "beta"]})", AnnotationAnswer{"", {"alpha", "beta"}, {}}},
      {R"({"links": ["[[plan]]", "BUDGET", "Nowhere", "Plan"]})", AnnotationAnswer{"", {}, {"Budget", "Plan"}}},
      {R"({"summary": 5, "tags": "x", "links": {}})", AnnotationAnswer{}},
      // Nothing a model says may carry a control character into front matter.
      {R"({"summary": "a\u0007b\u2028c", "tags": ["ok", "bad\u001btag", "line\u2028sep"]})",
       AnnotationAnswer{"a b c", {"ok"}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(organizer::parse_annotation_answer(c.reply, candidates), c.want) << c.reply;

  auto long_summary = organizer::parse_annotation_answer("{\"summary\": \"" + std::string(300, 'y') + "\"}", candidates);
  ASSERT_TRUE(long_summary);
  EXPECT_EQ(long_summary->summary.size(), 240u);
  // A candidate whose file name holds a control character is never linked.
  std::vector<std::string> odd = {"bad\x01name"};
  EXPECT_TRUE(organizer::parse_annotation_answer("{\"links\": [\"bad\\u0001name\"]}", odd)->links.empty());
}

TEST(NoteEnrichment, ChangesRenderFieldValues) {
  AnnotationAnswer answer{"One line.", {"alpha", "beta"}, {"Budget", "Plan"}};
  EXPECT_EQ(organizer::enrichment_changes(answer),
            (std::vector<std::pair<std::string, std::string>>{
                {"summary", "One line."}, {"tags", "[alpha, beta]"}, {"links", "[[[Budget]], [[Plan]]]"}}));
  EXPECT_TRUE(organizer::enrichment_changes(AnnotationAnswer{}).empty());
}

}  // namespace
