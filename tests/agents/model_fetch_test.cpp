// Each agent program's model list fetched from the fake programs in a private
// home: what each program is started with, what it answers, and the
// sentences of the failures.
#include "agents/model_fetch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "agents/acp_client.h"
#include "base/json.h"
#include "support/fake_agent_kit.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using agents::catalog::DiscoveredModel;
using testing_support::FakeAgentKit;

// Keeps the order of the list, so comparing the result checks the order as well as the contents.
std::vector<std::string> fetched_ids(const std::vector<DiscoveredModel>& models) {
  std::vector<std::string> ids;
  for (const auto& m : models) ids.push_back(m.id);
  return ids;
}

class ModelFetchTest : public ::testing::Test {
 protected:
  // The home path is made from the temporary folder and the kit from the home path, so these three
  // members must stay declared in that order.
  ModelFetchTest() : home_(tmp_ / "home"), kit_(home_) {
    std::filesystem::create_directories(tmp_ / "scratch");
    // The map stands in for the process environment. The lambda below reads it on each call, so a
    // test can change a variable between two fetches without touching the real one.
    vars_["HOME"] = home_.string();
    env_.search.home = home_.string();
    env_.search.app_dir = home_ / "app";
    // Looks at the real disk on each call, so a program installed in the middle of a test is found
    // by the next fetch.
    env_.search.is_regular_file = [](const std::filesystem::path& p) { return std::filesystem::is_regular_file(p); };
    // Child processes are really started; only the programs they run are fakes.
    env_.children = &platform::real_child_processes();
    env_.getenv = [this](std::string_view name) -> std::optional<std::string> {
      auto it = vars_.find(std::string(name));
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
    // Keeps the fetches' working folders in a place of their own, where a leftover can be noticed.
    env_.temp_parent = [this]() -> base::Result<std::filesystem::path> { return tmp_ / "scratch"; };
    env_.antigravity_signed_in = [this] { return signed_in_; };
    // The first half of the pair holds variables with their values; the Antigravity test finds
    // GEMINI_HOME from here in the environment its server was started with.
    env_.antigravity_environment = [](const std::filesystem::path&)
        -> base::Result<std::pair<std::vector<std::pair<std::string, std::string>>, std::vector<std::string>>> {
      return std::make_pair(std::vector<std::pair<std::string, std::string>>{{"GEMINI_HOME", "/profile"}},
                            std::vector<std::string>{"GOOGLE_CLOUD_PROJECT"});
    };
  }

  // Goes past the cache, so each call asks again and sees the fixture's settings as they are at
  // that moment.
  base::Result<std::vector<DiscoveredModel>> fetch(std::string_view provider) {
    return agents::catalog::discover_uncached(provider, env_);
  }

  // No scratch folder outlives its fetch.
  void expect_scratch_empty() { EXPECT_TRUE(std::filesystem::is_empty(tmp_ / "scratch")); }

  // Replaces an existing file. Binary mode keeps the byte count exact, which the size limit test
  // depends on.
  void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  testing_support::TempDir tmp_;
  std::filesystem::path home_;
  FakeAgentKit kit_;
  std::map<std::string, std::string> vars_;
  bool signed_in_ = true;
  agents::catalog::FetchEnv env_;
};

TEST_F(ModelFetchTest, CodexReadsItsCacheFileFromItsHome) {
  const std::string cache = R"({"models":[{"slug":"gpt-9","visibility":"list","display_name":"GPT-9-Nova"}]})";
  write_file(home_ / ".codex/models_cache.json", cache);
  // The cache file is already there, yet the answer is "not installed": the program is looked for
  // before the file is used.
  EXPECT_EQ(fetch("codex").error(), "codex isn't installed (checked its usual homes)");
  kit_.install(".local/bin/codex");

  vars_["CODEX_HOME"] = "";  // empty counts as unset
  auto models = fetch("codex");
  ASSERT_TRUE(models) << models.error();
  // The hyphen before the version number stays and the one after it becomes a space, so
  // "GPT-9-Nova" turns into "GPT-9 Nova".
  EXPECT_EQ((*models)[0].label, "GPT-9 Nova");

  // A CODEX_HOME that isn't empty takes the place of the default folder. The good file under the
  // home directory must not be used as a fallback.
  vars_["CODEX_HOME"] = (tmp_ / "elsewhere").string();
  EXPECT_EQ(fetch("codex").error(),
            "Codex hasn't written its model list yet \xe2\x80\x94 open Codex once, then refresh");
  vars_.erase("CODEX_HOME");
  // The program is still found, since the search has its own copy of the home path; only the cache
  // file's location can't be worked out.
  vars_.erase("HOME");
  EXPECT_EQ(fetch("codex").error(), "HOME isn't set");
}

TEST_F(ModelFetchTest, CodexCacheOfExactly8MiBIsReadAndOneByteMoreIsRefused) {
  kit_.install(".local/bin/codex");
  std::string cache = R"({"models":[{"slug":"gpt-9","visibility":"list"}]})";
  // Spaces after a JSON value are allowed, so the text grows to exactly 8388608 bytes and still
  // parses.
  cache.resize(8 * 1024 * 1024, ' ');
  write_file(home_ / ".codex/models_cache.json", cache);
  EXPECT_TRUE(fetch("codex"));
  // At 8388609 bytes the file is refused for its size, although its content would still be valid.
  write_file(home_ / ".codex/models_cache.json", cache + " ");
  EXPECT_EQ(fetch("codex").error(), "codex model cache is unexpectedly large");
  // A lone ff byte is not valid UTF-8. Only the start of the sentence is compared, because the
  // rest depends on the underlying error.
  write_file(home_ / ".codex/models_cache.json", "\xff");
  EXPECT_TRUE(fetch("codex").error().starts_with("couldn't read codex model cache: "));
}

TEST_F(ModelFetchTest, ClaudeAnswersItsInitializeControlRequest) {
  auto claude = kit_.install(".local/bin/claude");
  // Three lines come before the real answer: text that isn't JSON, another message type, and a
  // reply to a different request. All must be skipped; taking the third, with its empty list,
  // would make the fetch fail.
  FakeAgentKit::set_behaviour(
      claude, {{"mode", "claude_control"},
               {"lines_before", {"not json", R"({"type":"system"})",
                                 R"({"type":"control_response","response":{"request_id":"other","response":{"models":[]}}})"}},
               {"models", {{{"value", "default"}, {"description", "Model B \xc2\xb7 tag"}},
                           {{"value", "opus"}, {"displayName", "Opus"}, {"supportedEffortLevels", {"high"}}}}}});
  auto models = fetch("claude");
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(fetched_ids(*models), (std::vector<std::string>{"default", "opus"}));
  // The label uses the description up to the middle dot, so "Model B" stays and "tag" is dropped.
  EXPECT_EQ((*models)[0].label, "Claude Default \xc2\xb7 Model B");
  EXPECT_EQ((*models)[1].efforts, (std::vector<std::string>{"high"}));

  auto calls = FakeAgentKit::calls(claude);
  ASSERT_EQ(calls.size(), 1u);
  // The empty string after "--tools" is an argument of its own and must reach the program, or the
  // next option would be taken as its value.
  EXPECT_EQ(calls[0]["argv"], json({"-p", "--safe-mode", "--tools", "", "--no-session-persistence", "--input-format",
                                    "stream-json", "--output-format", "stream-json", "--verbose"}));
  // The program runs inside the fetch's scratch folder, which must be gone again by the end of
  // this test.
  EXPECT_TRUE(calls[0]["cwd"].get<std::string>().find("velkin-models-") != std::string::npos);
  std::ifstream control(claude.string() + ".control.jsonl");
  std::string request;
  std::getline(control, request);
  EXPECT_TRUE(request.starts_with(R"({"request":{"subtype":"initialize"},"request_id":"velkin-models-)")) << request;
  // The id ends in 26 characters that change from run to run, so the line is checked by its fixed
  // start and by its length: start, 26, and the closing part.
  EXPECT_EQ(request.size(), std::string(R"({"request":{"subtype":"initialize"},"request_id":"velkin-models-)").size() +
                                26 + std::string(R"(","type":"control_request"})").size());
  expect_scratch_empty();
}

TEST_F(ModelFetchTest, ClaudeFailuresGiveTheirSentences) {
  auto claude = kit_.install(".local/bin/claude");
  // The program that never answers waits for the deadline; the others must
  // finish well inside it even on a loaded machine.
  env_.deadline = 3s;
  struct Case {
    json rule;
    std::string sentence;
  };
  // A reply with a foreign id is ignored until the output ends, hence "closed before listing". An
  // error without text gets a stock sentence; one with text is cleaned, so "  not\tsigned in "
  // becomes "notsigned in". A models value of 3 is no list at all, while an empty array is a list
  // without models, and the two have different sentences.
  const std::vector<Case> cases = {
      {{{"mode", "claude_control"}, {"request_id", "someone-else"}}, "claude closed before listing its models"},
      {{{"mode", "claude_control"}, {"response", {{"subtype", "error"}}}}, "claude refused"},
      {{{"mode", "claude_control"}, {"response", {{"subtype", "error"}, {"error", "  not\tsigned in "}}}},
       "notsigned in"},
      {{{"mode", "claude_control"}, {"response", {{"subtype", "success"}, {"response", {{"models", 3}}}}}},
       "claude reported no model list"},
      {{{"mode", "claude_control"}, {"models", json::array()}}, "the client reported no models"},
  };
  for (const auto& c : cases) {
    // One installed program takes a new behaviour each round, so the cases differ in nothing but
    // the reply.
    FakeAgentKit::set_behaviour(claude, c.rule);
    auto result = fetch("claude");
    ASSERT_FALSE(result) << c.rule.dump();
    EXPECT_EQ(result.error(), c.sentence) << c.rule.dump();
  }
  // The folders must be removed on the failing paths too, including the ones that end early.
  expect_scratch_empty();
}

TEST_F(ModelFetchTest, CursorPrintsItsListForTheModelsArgument) {
  auto agent = kit_.install(".local/bin/agent");
  // The heading has no " - " and yields no model; the bold codes around "auto" must not end up in
  // the id.
  FakeAgentKit::set_behaviour(agent, {{"args", {"models"}},
                                      {"read_stdin", false},
                                      {"stdout", "Available models\n\x1b[1mauto\x1b[0m - Auto\ngpt-5 - GPT-5\n"}});
  auto models = fetch("cursor");
  ASSERT_TRUE(models) << models.error();
  // The program's "auto" is renamed to "cursor-auto", and that entry is also the default.
  EXPECT_EQ(fetched_ids(*models), (std::vector<std::string>{"cursor-auto", "gpt-5"}));
  EXPECT_TRUE((*models)[0].is_default);
  auto calls = FakeAgentKit::calls(agent);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"models"}));
  // Colour is switched off through the environment, yet the parser strips escape codes as well,
  // for a program that sends them regardless.
  EXPECT_EQ(calls[0]["env"]["NO_COLOR"], "1");

  FakeAgentKit::set_behaviour(agent, {{"read_stdin", false}, {"stdout", ""}});
  // An empty output is reported as a failure and not as an empty list.
  EXPECT_EQ(fetch("cursor").error(), "the client reported no models");
  expect_scratch_empty();
}

TEST_F(ModelFetchTest, ADeadlineKillsACursorThatNeverExitsAndKeepsWhatItPrinted) {
  auto agent = kit_.install(".local/bin/agent");
  FakeAgentKit::set_behaviour(agent, {{"read_stdin", false}, {"stdout", "gpt-5 - GPT-5\n"}, {"hang", true}});
  env_.deadline = 3s;  // long enough for a slow start to print its list first
  auto models = fetch("cursor");
  // For this program the deadline is not a failure: the output that arrived before the kill is
  // parsed as usual. The Claude fetch differs, as it needs a reply to its request.
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(fetched_ids(*models), (std::vector<std::string>{"gpt-5"}));
  expect_scratch_empty();
}

TEST_F(ModelFetchTest, AntigravityListsTheModelOptionOfANewSession) {
  // No server is installed yet, so getting the sign-in sentence and not the "isn't installed" one
  // proves which check comes first.
  signed_in_ = false;
  EXPECT_EQ(fetch("antigravity").error(), agents::acp::kSignInSentence);  // before any program search
  signed_in_ = true;
  EXPECT_EQ(fetch("antigravity").error(), "antigravity isn't installed (checked its usual homes)");

  // The path is relative to the private home, so this lands in the application folder that the
  // fixture gave to the search.
  auto server = kit_.install("app/antigravity-acp/current/agy_acp_server.par");
  json options = json::array({{{"value", "g-a"}, {"name", "Gemini A"}},
                              {{"value", "g-b"}, {"name", "Gemini B"}},
                              {{"value", "g-c"}, {"name", "Gemini C"}}});
  // The current value names the second entry, so marking the first one as the default by position
  // would be noticed.
  FakeAgentKit::set_behaviour(
      server, {{"mode", "acp"},
               {"config_options", {{{"id", "model"}, {"currentValue", "g-b"}, {"options", options}}}}});
  auto models = fetch("antigravity");
  ASSERT_TRUE(models) << models.error();
  ASSERT_EQ(models->size(), 3u);
  // The last flag is the default mark, set here because "g-b" is the session's current value.
  EXPECT_EQ((*models)[1], (DiscoveredModel{"g-b", "Gemini B", {}, false, true, true}));
  EXPECT_FALSE((*models)[0].is_default);
  auto calls = FakeAgentKit::calls(server);
  ASSERT_EQ(calls.size(), 1u);
  // The server gets no arguments; the session is opened by messages after the start.
  EXPECT_EQ(calls[0]["argv"], json::array());
  EXPECT_EQ(calls[0]["env"]["GEMINI_HOME"], "/profile");

  // The session opens but offers no model option, which reads as an empty list and so as a
  // failure.
  FakeAgentKit::set_behaviour(server, {{"mode", "acp"}});
  EXPECT_EQ(fetch("antigravity").error(), "the client reported no models");
  // Output past the budget counts as ended: a flooding server is not read on.
  FakeAgentKit::set_behaviour(server, {{"mode", "acp"},
                                       {"banner", std::string(1024 * 1024 + 10, 'x')},
                                       {"config_options", {{{"id", "model"}, {"options", options}}}}});
  // The banner is 1048586 bytes, ten more than 1 MiB, so the budget runs out before the model
  // option that would otherwise have made this fetch succeed.
  EXPECT_FALSE(fetch("antigravity"));
  expect_scratch_empty();
}

}  // namespace
