// The model, effort and service-tier rules.
#include "agents/allowance.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using agents::catalog::DiscoveredModel;

// Discovery's cache and fetch, scripted; counts what was asked.
class ScriptedCatalogue final : public agents::catalog::ModelCatalogue {
 public:
  // Keyed by model id alone. Both overrides ignore the provider they are given, so a record placed
  // here answers for whichever provider is asked about.
  std::map<std::string, DiscoveredModel> cached;
  // Starts as a successful but empty list, meaning discovery worked and found nothing. That
  // differs from a failed discovery, which a test scripts by assigning base::fail.
  base::Result<std::vector<DiscoveredModel>> discovered = std::vector<DiscoveredModel>{};
  // Both counters go up on entry, before the outcome is known, so a cache miss counts as much as a
  // hit.
  int cache_lookups = 0;
  int discoveries = 0;

  std::optional<DiscoveredModel> cached_model(std::string_view, std::string_view id) override {
    ++cache_lookups;
    auto it = cached.find(std::string(id));
    if (it == cached.end()) return std::nullopt;
    return it->second;
  }
  base::Result<std::vector<DiscoveredModel>> discover(std::string_view, bool refresh) override {
    // An allowance check has to make do with what discovery already holds. A call that asks for a
    // refresh fails the test here, whatever result it then gets.
    EXPECT_FALSE(refresh);
    ++discoveries;
    return discovered;
  }
};

// The initialiser is positional: id, label, efforts, fast tier, vision, default. The last two stay
// false because no rule tested with these records looks at them.
DiscoveredModel model(std::string id, std::vector<std::string> efforts = {}, bool fast = false) {
  return {std::move(id), "label", std::move(efforts), fast, false, false};
}

TEST(Allowance, DiscoveryCandidates) {
  struct Case {
    std::string_view provider, model;
    bool candidate;
  };
  // A candidate is a well-formed id that no other provider's allowlist claims. So opus is out for
  // codex because claude has it, gpt-7-nova is in because no list has it, and "bad model" fails on
  // its space. An unknown provider has no list of its own, so each listed id belongs to someone
  // else and only a fresh one is left to ask about.
  const Case cases[] = {
      {"claude", "claude-fable-5-1[1m]", true},  // its own allowlist
      {"claude", "gpt-6-sol", false},
      {"claude", "gpt-5.5", false},
      {"codex", "opus", false},
      {"antigravity", "cursor-auto", false},
      {"codex", "gpt-7-nova", true},
      {"codex", "bad model", false},
      {"nobody", "opus", false},  // all four allowlists exclude
      {"nobody", "fresh-model", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agents::needs_discovery(c.provider, c.model), c.candidate) << c.provider << " " << c.model;
  }
}

TEST(Allowance, ModelAllowance) {
  ScriptedCatalogue catalogue;
  // These four are settled by the built-in lists and the form of the id. Provider names match by
  // exact case, so "Codex" isn't codex.
  EXPECT_TRUE(agents::model_is_allowed(catalogue, "codex", "gpt-5.5"));
  EXPECT_FALSE(agents::model_is_allowed(catalogue, "codex", "opus"));
  EXPECT_FALSE(agents::model_is_allowed(catalogue, "Codex", "gpt-5.5"));
  EXPECT_FALSE(agents::model_is_allowed(catalogue, "codex", "gpt 7"));
  // Neither the cache nor discovery may be touched for ids the lists can settle; adding the two
  // counters checks both at once.
  EXPECT_EQ(catalogue.cache_lookups + catalogue.discoveries, 0);

  // A cached record answers at once.
  catalogue.cached["gpt-7-nova"] = model("gpt-7-nova");
  EXPECT_TRUE(agents::model_is_allowed(catalogue, "codex", "gpt-7-nova"));
  EXPECT_EQ(catalogue.discoveries, 0);

  // Otherwise discovery decides.
  catalogue.discovered = std::vector<DiscoveredModel>{model("gpt-7-terra")};
  // The fake doesn't copy discovered models into its cache, so both questions miss there and each
  // runs one discovery: terra is in the list, luna isn't, and the count reaches 2.
  EXPECT_TRUE(agents::model_is_allowed(catalogue, "codex", "gpt-7-terra"));
  EXPECT_FALSE(agents::model_is_allowed(catalogue, "codex", "gpt-7-luna"));
  EXPECT_EQ(catalogue.discoveries, 2);
  catalogue.discovered = base::fail("codex isn't installed");
  // The model allowed a moment ago is refused once discovery fails: an error counts as no, not as
  // a reason to let the id through.
  EXPECT_FALSE(agents::model_is_allowed(catalogue, "codex", "gpt-7-terra"));
}

TEST(Allowance, BuiltInEfforts) {
  struct Case {
    std::string_view provider, model, effort;
    bool allowed;
  };
  // Each model has its own ceiling: opus stops at max, gpt-5.5 at xhigh, while gpt-5.6-terra goes
  // on to ultra. Efforts match by exact case, so "Low" is refused like the unknown "extreme". The
  // last row shows that "high" inside a model id doesn't make it an effort that can be chosen.
  const Case cases[] = {
      {"claude", "haiku", "low", false},
      {"claude", "opus", "low", true},
      {"claude", "opus", "max", true},
      {"claude", "opus", "ultra", false},
      {"claude", "sonnet", "minimal", false},
      {"codex", "gpt-6-luna", "max", true},
      {"codex", "gpt-6-luna", "ultra", false},
      {"codex", "gpt-5.6-terra", "ultra", true},
      {"codex", "gpt-6-astra", "ultra", true},
      {"codex", "gpt-5.5", "max", false},
      {"codex", "gpt-5.5", "xhigh", true},
      {"codex", "gpt-6-sol", "minimal", false},
      {"codex", "gpt-6-sol", "Low", false},
      {"codex", "gpt-6-sol", "extreme", false},
      {"cursor", "cursor-auto", "low", false},
      {"antigravity", "gemini-3.8-flash-high", "high", false},
  };
  for (const Case& c : cases) {
    // Passing nullopt means no discovered record exists, which leaves the decision to the built-in
    // rules.
    EXPECT_EQ(agents::effort_allowed(c.provider, c.model, c.effort, std::nullopt), c.allowed)
        << c.provider << " " << c.model << " " << c.effort;
  }
}

TEST(Allowance, DiscoveredRecordDecidesEffortsAndFastTier) {
  // The built-in rules refuse minimal for gpt-6-sol, as the table above shows, but a record that
  // lists it wins. The same record refuses high because it leaves it out.
  auto with_minimal = model("gpt-6-sol", {"minimal", "low"}, false);
  EXPECT_TRUE(agents::effort_allowed("codex", "gpt-6-sol", "minimal", with_minimal));
  EXPECT_FALSE(agents::effort_allowed("codex", "gpt-6-sol", "high", with_minimal));
  // A record can only choose among known effort names; listing "bogus" doesn't make it one.
  EXPECT_FALSE(agents::effort_allowed("codex", "gpt-6-sol", "bogus", model("x", {"bogus"})));
  // An empty list in a record means the model takes no effort. It isn't read as missing data, or
  // opus with low would fall back to the built-in yes.
  auto no_efforts = model("opus", {});
  EXPECT_FALSE(agents::effort_allowed("claude", "opus", "low", no_efforts));

  // The record's flag decides when there is one: gpt-5.5 gets the tier with a record that says so
  // and is refused without one. The last line shows that the provider must be codex even if the
  // record says fast.
  EXPECT_FALSE(agents::codex_fast_tier_allowed("codex", "gpt-6-sol", with_minimal));
  EXPECT_TRUE(agents::codex_fast_tier_allowed("codex", "gpt-5.5", model("gpt-5.5", {}, true)));
  EXPECT_TRUE(agents::codex_fast_tier_allowed("codex", "gpt-6-unlisted", std::nullopt));
  EXPECT_TRUE(agents::codex_fast_tier_allowed("codex", "gpt-5.6-luna", std::nullopt));
  EXPECT_FALSE(agents::codex_fast_tier_allowed("codex", "gpt-5.5", std::nullopt));
  EXPECT_FALSE(agents::codex_fast_tier_allowed("claude", "gpt-6-sol", model("gpt-6-sol", {}, true)));
}

TEST(Allowance, DiscoveredModelJsonMembersInOrder) {
  DiscoveredModel m{"gpt-6-sol", "GPT-6 Sol", {"low", "high"}, true, true, false};
  // The dump is compared as text so that the order of members counts too. In the default object
  // type of nlohmann's library the keys would be sorted and efforts would come first.
  EXPECT_EQ(agents::catalog::to_json(m).dump(),
            R"({"id":"gpt-6-sol","label":"GPT-6 Sol","efforts":["low","high"],"fastTier":true,"vision":true,)"
            R"("isDefault":false})");
}

}  // namespace
