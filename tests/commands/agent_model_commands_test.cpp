// `cli_models` through velkin-dispatch with fake agent programs in a private
// home, and `cli_complete` accepting a model that only discovery knows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/user_temp_dir.h"
#include "support/child_process.h"
#include "support/fake_agent_kit.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeAgentKit;

class CliModelsTest : public ::testing::Test {
 protected:
  CliModelsTest() : home_(tmp_ / "home"), kit_(home_) {}

  testing_support::ChildResult dispatch(const std::string& command, const std::string& args,
                                        std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return testing_support::run_child(VELKIN_DISPATCH_BIN,
                                      {"--home", home_.string(), "--config", (tmp_ / "config").string(), command, args},
                                      env);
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

// Without XDG_RUNTIME_DIR a run's scratch files go into one folder of this
// user's under TMPDIR, which the next process reuses instead of leaving one
// more folder behind; a link planted there first is refused and nothing is
// written where it leads.
TEST_F(CliModelsTest, RunsShareOnePrivateTemporaryFolderAndRefuseAPlantedOne) {
  fs::path codex = kit_.install(".local/bin/codex");
  FakeAgentKit::set_behaviour(codex, {{"codex_message", "echo {stdin}"}});
  write_codex_cache();
  const std::string args = R"({"requestId":"r","provider":"codex","model":"gpt-9-nova","prompt":"hello"})";
  const fs::path temp = tmp_ / "temp";
  fs::create_directories(temp);
  const fs::path own = temp / ("velkin-" + std::to_string(::geteuid()));
  for (int run = 0; run < 2; ++run) {
    auto answered = dispatch("cli_complete", args, {"TMPDIR=" + temp.string()});
    ASSERT_EQ(answered.exit_status, 0) << answered.out << answered.err;
  }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(temp), {}), std::vector<fs::path>{own});
  EXPECT_EQ(fs::symlink_status(own).permissions(), fs::perms::owner_all);

  fs::remove_all(own);
  fs::create_directories(tmp_ / "planted");
  fs::create_directory_symlink(tmp_ / "planted", own);
  auto refused = dispatch("cli_complete", args, {"TMPDIR=" + temp.string()});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, nlohmann::json("couldn't create the codex scratch dir: " +
                                        platform::not_private_temp_folder(own)).dump() + "\n");
  EXPECT_TRUE(fs::is_empty(tmp_ / "planted"));
}

}  // namespace
