// `cli_models` through velkin-dispatch with fake agent programs in a private
// home, and `cli_complete` accepting a model that only discovery knows.
#include <gtest/gtest.h>

#include <fstream>

#include "support/child_process.h"
#include "support/fake_agent_kit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeAgentKit;

class CliModelsTest : public ::testing::Test {
 protected:
  CliModelsTest() : home_(tmp_ / "home"), kit_(home_) {}

  testing_support::ChildResult dispatch(const std::string& command, const std::string& args) {
    return testing_support::run_child(VELKIN_DISPATCH_BIN,
                                      {"--home", home_.string(), "--config", (tmp_ / "config").string(), command, args},
                                      {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"});
  }

  void write_codex_cache() {
    fs::create_directories(home_ / ".codex");
    std::ofstream(home_ / ".codex/models_cache.json")
        << R"({"models":[{"slug":"gpt-9-nova","visibility":"list","display_name":"GPT-9-Nova","priority":2,)"
           R"("supported_reasoning_levels":[{"effort":"low"}],"additional_speed_tiers":["fast"]},)"
           R"({"slug":"gpt-9-mini","visibility":"list","priority":1,"input_modalities":["text"]}]})";
  }

  testing_support::TempDir tmp_;
  fs::path home_;
  FakeAgentKit kit_;
};

TEST_F(CliModelsTest, ListsTheDiscoveredModelsInOrderWithTheirMembers) {
  kit_.install(".local/bin/codex");
  write_codex_cache();
  for (const char* args : {R"({"provider":"codex"})", R"({"provider":"codex","refresh":null})",
                           R"({"provider":"codex","refresh":true})"}) {
    auto listed = dispatch("cli_models", args);
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              R"([{"id":"gpt-9-mini","label":"gpt-9-mini","efforts":[],"fastTier":false,"vision":false,"isDefault":false},)"
              R"({"id":"gpt-9-nova","label":"GPT-9 Nova","efforts":["low"],"fastTier":true,"vision":true,"isDefault":false}])"
              "\n")
        << args;
  }
}

TEST_F(CliModelsTest, RefusesBadArgumentsAndReportsTheFetchFailure) {
  auto unknown = dispatch("cli_models", R"({"provider":"gemini"})");
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_EQ(unknown.out, "\"unknown provider \\\"gemini\\\"\"\n");
  EXPECT_EQ(dispatch("cli_models", "{}").exit_status, 1);
  EXPECT_EQ(dispatch("cli_models", R"({"provider":"codex","refresh":"yes"})").exit_status, 1);

  auto missing = dispatch("cli_models", R"({"provider":"cursor"})");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "\"cursor isn't installed (checked its usual homes)\"\n");
}

TEST_F(CliModelsTest, CompleteAcceptsAModelThatOnlyDiscoveryKnows) {
  fs::path codex = kit_.install(".local/bin/codex");
  FakeAgentKit::set_behaviour(codex, {{"codex_message", "echo {stdin}"}});
  const std::string args = R"({"requestId":"r","provider":"codex","model":"gpt-9-nova","prompt":"hello"})";
  auto refused = dispatch("cli_complete", args);
  EXPECT_EQ(refused.exit_status, 1) << refused.out;
  EXPECT_TRUE(FakeAgentKit::calls(codex).empty());

  write_codex_cache();
  auto answered = dispatch("cli_complete", args);
  EXPECT_EQ(answered.exit_status, 0) << answered.out << answered.err;
  EXPECT_EQ(answered.out, "\"echo hello\"\n");
}

}  // namespace
