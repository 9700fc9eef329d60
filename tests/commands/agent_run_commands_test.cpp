// cli_complete and cli_cancel: in process on the dispatcher (a run cancelled
// by its request id from another call) and through velkin-dispatch against
// the fake agent programs.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "agents/running_children.h"
#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "support/child_process.h"
#include "support/fake_agent_kit.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using commands::Json;
using commands::Reply;
using testing_support::FakeAgentKit;

class AgentRunCommandsTest : public ::testing::Test {
 protected:
  AgentRunCommandsTest() {
    host_.states().add<agents::ProviderState>(provider_);
    env_.set("HOME", home_.path().string());
    claude_ = kit_.install(".local/bin/claude");
  }

  Reply call(std::string_view name, const Json& args) {
    return dispatcher_.dispatch_and_wait(name, commands::Args(args));
  }

  testing_support::TempDir home_;
  testing_support::ScopedEnv env_;
  FakeAgentKit kit_{home_.path()};
  std::filesystem::path claude_;
  std::shared_ptr<agents::ProviderState> provider_ = std::make_shared<agents::ProviderState>();
  commands::RecordingHost host_{std::filesystem::path("/config")};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

TEST_F(AgentRunCommandsTest, CompleteAnswersTheProgramsTextAndRefusesSecrets) {
  FakeAgentKit::set_behaviour(claude_, {{"claude_result", "pong"}});
  Json args = {{"requestId", "chat-1"}, {"provider", "claude"}, {"model", "default"}, {"prompt", "ping"}};
  EXPECT_EQ(call("cli_complete", args), Reply(Json("pong")));
  ASSERT_EQ(FakeAgentKit::calls(claude_).size(), 1u);
  EXPECT_EQ(FakeAgentKit::calls(claude_)[0]["stdin"], "ping");

  args["prompt"] = "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n";
  Reply refused = call("cli_complete", args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "This conversation carries secret-shaped content and can't be sent to a connected model — switch to a "
            "local model to continue.");
  EXPECT_EQ(FakeAgentKit::calls(claude_).size(), 1u);

  Reply unknown = call("cli_complete", {{"requestId", "x"}, {"provider", "gemini"}, {"model", "m"}, {"prompt", "p"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown provider \"gemini\"");
}

TEST_F(AgentRunCommandsTest, CursorRunsThroughTheAgentClientProtocol) {
  std::filesystem::path agent = kit_.install(".local/bin/agent");
  FakeAgentKit::set_behaviour(agent, {{"mode", "acp"}, {"chunks", {"Hello", " there "}}});
  Json args = {{"requestId", "chat-3"}, {"provider", "cursor"}, {"model", "cursor-auto"}, {"prompt", "hi"}};
  EXPECT_EQ(call("cli_complete", args), Reply(Json("Hello there")));
  auto calls = FakeAgentKit::calls(agent);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], nlohmann::json({"--mode", "ask", "acp"}));
  EXPECT_FALSE(provider_->running()->find("chat-3"));
}

TEST_F(AgentRunCommandsTest, CancelStopsTheRunUnderItsIdAndAnswersNullAlways) {
  EXPECT_EQ(call("cli_cancel", {{"requestId", "nobody"}}), Reply(Json(nullptr)));
  FakeAgentKit::set_behaviour(claude_, {{"stderr", "still thinking\n"}, {"hang", true}});
  std::promise<Reply> done;
  dispatcher_.dispatch("cli_complete",
                       commands::Args(Json{{"requestId", "chat-2"}, {"provider", "claude"}, {"model", "default"},
                                           {"prompt", "think"}, {"timeoutMs", 60000u}}),
                       "chat", [&](Reply reply) { done.set_value(std::move(reply)); });
  for (int i = 0; i < 5000 && FakeAgentKit::calls(claude_).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto finished = done.get_future();
  ASSERT_TRUE(provider_->running()->find("chat-2"))
      << (finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? commands::reply_text(finished.get())
                                                                                 : "still running");
  EXPECT_EQ(call("cli_cancel", {{"requestId", "chat-2"}}), Reply(Json(nullptr)));
  Reply reply = finished.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "claude returned no parsable result — still thinking");
  EXPECT_EQ(call("cli_cancel", {{"requestId", "chat-2"}}), Reply(Json(nullptr)));
}

TEST(AgentRunDispatchTool, CompleteRunsTheFakeProgramFoundUnderHome) {
  testing_support::TempDir tmp;
  std::filesystem::path home = tmp / "home";
  FakeAgentKit kit(home);
  std::filesystem::path codex = kit.install(".local/bin/codex");
  FakeAgentKit::set_behaviour(codex, {{"codex_message", "echo {stdin}"}});
  auto result = testing_support::run_child(
      VELKIN_DISPATCH_BIN,
      {"--home", home.string(), "--config", (tmp / "config").string(), "cli_complete",
       R"({"requestId":"r","provider":"codex","model":"gpt-5.5","prompt":"hello","reasoningEffort":"low"})"},
      {"HOME=" + home.string(), "PATH=/usr/bin:/bin"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "\"echo hello\"\n");
  auto calls = FakeAgentKit::calls(codex);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"].back(), "-");
  EXPECT_EQ(calls[0]["stdin"], "hello");

  auto cancel = testing_support::run_child(VELKIN_DISPATCH_BIN,
                                           {"--home", home.string(), "--config", (tmp / "config").string(),
                                            "cli_cancel", R"({"requestId":"r"})"},
                                           {"HOME=" + home.string(), "PATH=/usr/bin:/bin"});
  EXPECT_EQ(cancel.exit_status, 0) << cancel.err;
  EXPECT_EQ(cancel.out, "null\n");
}

}  // namespace
