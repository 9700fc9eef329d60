// What each agent program's model list means: label cleaning, the acceptance
// step and the four sources' parsers, from fixed texts.
#include "agents/model_lists.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using agents::catalog::DiscoveredModel;
using Json = base::Json;

// Leaves the other fields at their defaults, so the acceptance tests depend on the id and label
// alone.
DiscoveredModel named_model(std::string id, std::string label) {
  DiscoveredModel model;
  model.id = std::move(id);
  model.label = std::move(label);
  return model;
}

// Keeps order and repeats, so a comparison also notices wrong sorting or a duplicate that slipped
// through.
std::vector<std::string> model_ids(const std::vector<DiscoveredModel>& models) {
  std::vector<std::string> ids;
  for (const auto& m : models) ids.push_back(m.id);
  return ids;
}

TEST(ModelLabels, CleaningRemovesInvisiblesJoinsSpacesAndCuts) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string hundred(100, 'a');
  // Invisible characters vanish without leaving a space, so "a\tb" becomes "ab". The cut comes
  // last: 79 letters, a space and "c" make 81 characters, and the first 80 end in that space. The
  // limit counts characters, so a two-byte letter in place 80 is kept whole. The literals are
  // split because a hex escape would take a following "f" as one of its own digits.
  const std::vector<Case> cases = {
      {"a\tb", "ab"},
      {"  two   words  ", "two words"},
      {"x\xc2\xa0y", "x y"},                      // no-break space is white space
      {"so\xc2\xad" "ft\xe2\x80\x8b" "hy\xef\xbb\xbf", "softhy"},  // soft hyphen, zero width, BOM
      {"rtl\xe2\x80\xaeok", "rtlok"},
      {hundred, std::string(80, 'a')},
      {std::string(79, 'b') + " c", std::string(79, 'b') + " "},  // the cut is not trimmed again
      {std::string(79, 'e') + "\xc3\xa9x", std::string(79, 'e') + "\xc3\xa9"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(agents::catalog::clean_label(c.in, "fb"), c.want) << c.in;
  // When nothing visible is left, the fallback is returned exactly as given, with its tab and
  // outer spaces; the caller has to pass one that is fit to show.
  EXPECT_EQ(agents::catalog::clean_label("\x01\x02 \t", " raw\tfallback "), " raw\tfallback ");
}

TEST(ModelLabels, AcceptanceDropsInvalidAndRepeatedIdsAndStopsAt500) {
  // Among equal ids the first one stays, so "ok-1" keeps label "A". An id that is empty or
  // contains a space is dropped without failing the rest.
  std::vector<DiscoveredModel> models = {named_model("ok-1", "A"), named_model("bad id", "B"), named_model("ok-1", "C"),
                                        named_model("", "D"), named_model("ok-2", "E")};
  auto accepted = agents::catalog::finish_models(models);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(model_ids(*accepted), (std::vector<std::string>{"ok-1", "ok-2"}));
  EXPECT_EQ((*accepted)[0].label, "A");

  std::vector<DiscoveredModel> many;
  // The ids run from "m0" to "m599". The first 500 are kept, which makes "m499" the last.
  for (int i = 0; i < 600; ++i) many.push_back(named_model("m" + std::to_string(i), "x"));
  auto cut = agents::catalog::finish_models(many);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->size(), 500u);
  EXPECT_EQ(cut->back().id, "m499");

  // If every entry is dropped, the result is an error, so a successful result always holds at
  // least one model.
  EXPECT_EQ(agents::catalog::finish_models({named_model("not valid!", "x")}).error(), "the client reported no models");
}

TEST(CodexModelCache, RecordsAreFilteredSortedAndLabelled) {
  // Most records test one rule each. Only visibility "list" lets a record in, so "hidden" and
  // "novis" fall out despite priority 0, and so does the record without a slug. The two "p1"
  // records differ in priority and modalities, which shows later which of them survived.
  Json cache = {{"models", Json::array({
                               {{"slug", "p3"}, {"visibility", "list"}, {"priority", 3}, {"display_name", "GPT-5.6-Sol"}},
                               {{"slug", "absent"}, {"visibility", "list"}, {"display_name", "gpt-5.6-sol"}},
                               {{"slug", "hidden"}, {"visibility", "hide"}, {"priority", 0}},
                               {{"slug", "novis"}, {"priority", 0}},
                               {{"visibility", "list"}, {"priority", 0}},
                               {{"slug", "p1"}, {"visibility", "list"}, {"priority", 1}, {"display_name", "GPT-5"},
                                {"input_modalities", Json::array({"text"})}},
                               {{"slug", "neg"}, {"visibility", "list"}, {"priority", -2},
                                {"display_name", "GPT-5.3-Codex-Spark"}, {"input_modalities", nullptr},
                                {"additional_speed_tiers", Json::array({"fast"})},
                                {"supported_reasoning_levels",
                                 Json::array({{{"effort", "high"}}, {{"effort", "low"}}, {{"effort", "turbo"}},
                                              {{"effort", "high"}}, "medium"})}},
                               {{"slug", "p1"}, {"visibility", "list"}, {"priority", 0}, {"display_name", "\x01\x02"}},
                               {{"slug", "big"}, {"visibility", "list"}, {"priority", 18446744073709551615ULL}},
                           })}};
  auto models = agents::catalog::parse_codex_cache(cache.dump());
  ASSERT_TRUE(models) << models.error();
  // The duplicate "p1" with the smaller priority wins; unranked records go last
  // in file order.
  EXPECT_EQ(model_ids(*models), (std::vector<std::string>{"neg", "p1", "p3", "absent", "big"}));
  const DiscoveredModel& neg = (*models)[0];
  // The first hyphen belongs to the version and stays; the later ones become spaces.
  EXPECT_EQ(neg.label, "GPT-5.3 Codex Spark");
  // "turbo" is not a known effort, the second "high" is a repeat and the bare "medium" is not an
  // object, so all three are skipped. The rest are ordered from low to high and not as in the
  // file.
  EXPECT_EQ(neg.efforts, (std::vector<std::string>{"low", "high"}));
  EXPECT_TRUE(neg.fast_tier);
  // A null modality list means no image input, whereas a record without the key is taken to have
  // it, as the next two models show.
  EXPECT_FALSE(neg.vision);
  EXPECT_EQ((*models)[1].label, "p1");  // control characters only: the slug
  // This also proves which duplicate was kept: the losing "p1" listed text only and would give
  // false here.
  EXPECT_TRUE((*models)[1].vision);
  EXPECT_EQ((*models)[2].label, "GPT-5.6 Sol");
  EXPECT_TRUE((*models)[2].vision);
  // The lower-case name is left as it is; only the upper-case form has its hyphens replaced.
  EXPECT_EQ((*models)[3].label, "gpt-5.6-sol");
  // The cache file names no default, so none may be marked.
  for (const auto& m : *models) EXPECT_FALSE(m.is_default);
}

TEST(CodexModelCache, BrokenFilesGiveTheirSentences) {
  // Only the start is compared, because the rest is the JSON parser's own message.
  EXPECT_TRUE(agents::catalog::parse_codex_cache("{").error().starts_with("codex model cache isn't JSON: "));
  // An object in place of the array and a top-level array count as having no list. An empty array,
  // below, has the right shape and fails later, in the acceptance step, with another sentence.
  EXPECT_EQ(agents::catalog::parse_codex_cache(R"({"models":{}})").error(), "codex model cache has no model list");
  EXPECT_EQ(agents::catalog::parse_codex_cache("[]").error(), "codex model cache has no model list");
  EXPECT_EQ(agents::catalog::parse_codex_cache(R"({"models":[]})").error(), "the client reported no models");
}

TEST(ClaudeModelList, LabelsFollowDescriptionAndDisplayName) {
  // The fourth entry has a number as its description and the last isn't an object: neither may
  // stop the others from being read.
  Json models = Json::array({
      {{"value", "default"}, {"description", "Model B \xc2\xb7 best for most"}, {"supportedEffortLevels", {"max", "low"}}},
      {{"value", "opus-x"}, {"description", "Model A with long context \xc2\xb7 tags"}},
      {{"value", "sonnet"}, {"description", "Claude Sonnet"}},
      {{"value", "haiku"}, {"description", 5}, {"displayName", " Haiku "}},
      "stray",
  });
  auto records = agents::catalog::claude_models(models);
  // The parser returns one record per entry, even for the stray string, and leaves the filtering
  // to finish_models().
  ASSERT_EQ(records.size(), 5u);
  // The label of "default" is built from the description up to the middle dot, so "best for most"
  // is dropped.
  EXPECT_EQ(records[0].label, "Claude Default \xc2\xb7 Model B");
  EXPECT_TRUE(records[0].is_default);
  EXPECT_EQ(records[0].efforts, (std::vector<std::string>{"low", "max"}));
  // The text after the dot goes, "with long context" moves into brackets, and "Claude" is put in
  // front.
  EXPECT_EQ(records[1].label, "Claude Model A (long context)");
  EXPECT_FALSE(records[1].is_default);
  // The name already begins with "Claude", so it isn't added a second time.
  EXPECT_EQ(records[2].label, "Claude Sonnet");
  // A description that isn't text is passed over in favour of the display name, which is trimmed
  // first.
  EXPECT_EQ(records[3].label, "Claude Haiku");
  EXPECT_TRUE(records[3].vision);
  EXPECT_EQ(records[4].id, "");  // dropped by acceptance
  EXPECT_EQ(agents::catalog::finish_models(records)->size(), 4u);
}

TEST(CursorModelList, LinesWithIdAndLabelBecomeRecords) {
  // Mixes both line endings, colour codes, a heading without a separator and an invalid id. The
  // last line is a lone escape character, so the code that strips sequences must cope with input
  // that ends in the middle of one.
  const std::string output =
      "Available models\r\n"
      "\x1b[1mauto\x1b[0m - Auto\r\n"
      "\x1b[32mgpt-5\x1b[0m - GPT\t5  (current)\n"
      "not valid! - x\n"
      "bare - \x01\n"
      "\x1b";
  auto records = agents::catalog::parse_cursor_models(output);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (DiscoveredModel{"cursor-auto", "Auto", {}, false, false, true}));
  // The tab is removed and the double space joined, giving "GPT5 (current)". The word "current"
  // stays plain label text and does not mark a default.
  EXPECT_EQ(records[1], (DiscoveredModel{"gpt-5", "GPT5 (current)", {}, false, false, false}));
  EXPECT_EQ(records[2].label, "bare");  // an empty label falls back to the id
  EXPECT_EQ(agents::catalog::finish_models(agents::catalog::parse_cursor_models("")).error(),
            "the client reported no models");
}

TEST(AntigravityModelList, TheSessionsModelOptionIsTheList) {
  // Another option with a list of its own comes first, so the model option has to be chosen by its
  // id and not by its place.
  Json session = {{"sessionId", "s"},
                  {"configOptions",
                   Json::array({{{"id", "mode"}, {"currentValue", "x"}, {"options", Json::array({{{"value", "x"}}})}},
                                {{"id", "model"},
                                 {"currentValue", "gemini-b"},
                                 {"options", Json::array({{{"value", "gemini-a"}, {"name", "Gemini A"}},
                                                          {{"value", "gemini-b"}, {"name", "Gemini  B"}},
                                                          {{"value", "gemini-c"}, {"name", "Gemini C"}}})}}})}};
  auto models = agents::catalog::antigravity_models(session);
  ASSERT_TRUE(models) << models.error();
  ASSERT_EQ(models->size(), 3u);
  // The double space in the name is joined by label cleaning, and the default mark follows the
  // option's current value.
  EXPECT_EQ((*models)[1], (DiscoveredModel{"gemini-b", "Gemini B", {}, false, true, true}));
  EXPECT_FALSE((*models)[0].is_default);
  EXPECT_FALSE((*models)[2].is_default);
  // A session without any options gives the same failure as an empty list, so callers have one
  // case to handle.
  EXPECT_EQ(agents::catalog::antigravity_models(Json{{"sessionId", "s"}}).error(), "the client reported no models");
}

}  // namespace
