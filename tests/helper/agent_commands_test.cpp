// The helper's agent, chat-model and usage commands over HTTP against the
// fake agent programs: required arguments, one run per request id, cancel
// from another connection (also of a run whose descendant left its group),
// detection, and the usage report's reply.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/rfc3339.h"
#include "helper/agent_commands.h"
#include "helper/rpc_commands.h"
#include "server_fixture.h"
#include "support/fake_agent_kit.h"
#include "support/process_gone.h"
#include "support/scoped_env.h"

namespace helper_test {
namespace {

using testing_support::FakeAgentKit;

class HelperAgentCommands : public ::testing::Test {
 protected:
  HelperAgentCommands() {
    server_.helper().commands = helper::default_commands();
    env_.set("HOME", server_.home().path().string());
    env_.set("PATH", std::string("/usr/bin:/bin"));
    claude_ = kit_.install(".local/bin/claude");
  }

  Reply call(const nlohmann::json& request) { return server_.rpc(request.dump()); }

  static nlohmann::json with(nlohmann::json args, const char* key, nlohmann::json value) {
    args[key] = std::move(value);
    return args;
  }

  static nlohmann::json run_args(std::string id, std::string prompt = "ping") {
    return {{"requestId", id}, {"provider", "claude"}, {"model", "default"}, {"prompt", prompt}};
  }

  TestServer server_;
  testing_support::ScopedEnv env_;
  FakeAgentKit kit_{server_.home().path()};
  std::filesystem::path claude_;
};

TEST_F(HelperAgentCommands, CompleteChecksItsArgumentsAndAnswersTheText) {
  FakeAgentKit::set_behaviour(claude_, {{"claude_result", "pong {stdin}"}});
  Reply ok = call({{"cmd", "cli_complete"}, {"args", with(run_args("r1"), "images", nlohmann::json::array())}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"result":"pong ping"})");

  struct Case {
    nlohmann::json args;
    int status;
    std::string body;
  };
  nlohmann::json no_prompt = run_args("r2");
  no_prompt.erase("prompt");
  const Case cases[] = {
      {run_args(""), 400, R"({"error":"\"requestId\" is required"})"},
      {no_prompt, 400, R"({"error":"\"prompt\" is required"})"},
      {with(run_args("r2"), "images", {"aGk="}), 400,
       R"({"error":"Images are not sent through Velkin Helper in this release."})"},
      {nlohmann::json{{"requestId", "r3"}, {"provider", "gemini"}, {"model", "m"}, {"prompt", "p"}}, 400,
       R"({"error":"unknown provider \"gemini\""})"},
      {run_args("r4", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n"), 400,
       R"({"error":"This conversation carries secret-shaped content and can't be sent to a connected model — switch to a local model to continue."})"},
  };
  for (const Case& c : cases) {
    Reply reply = call({{"cmd", "cli_complete"}, {"args", c.args}});
    EXPECT_EQ(reply.status, c.status) << c.args.dump();
    EXPECT_EQ(reply.body, c.body) << c.args.dump();
  }
  EXPECT_EQ(FakeAgentKit::calls(claude_).size(), 1u);
}

TEST_F(HelperAgentCommands, OneRunPerRequestIdAndCancelFromAnotherConnection) {
  FakeAgentKit::set_behaviour(claude_, {{"stderr", "thinking\n"}, {"hang", true}});
  EXPECT_EQ(call({{"cmd", "cli_cancel"}, {"args", {{"requestId", "nobody"}}}}).body, R"({"result":null})");

  auto first = std::async(std::launch::async, [&] {
    return call({{"cmd", "cli_complete"}, {"args", with(run_args("r1"), "timeoutMs", 60000)}});
  });
  // The fake records its call after it has written its error output.
  for (int i = 0; i < 5000 && (FakeAgentKit::calls(claude_).empty() || !server_.helper().providers->running()->find("r1")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(server_.helper().providers->running()->find("r1"));
  Reply twice = call({{"cmd", "cli_complete"}, {"args", run_args("r1")}});
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(twice.body, R"({"error":"a run is already in flight for \"r1\""})");

  EXPECT_EQ(call({{"cmd", "cli_cancel"}, {"args", {{"requestId", "r1"}}}}).body, R"({"result":null})");
  Reply cancelled = first.get();
  EXPECT_EQ(cancelled.status, 400);
  EXPECT_EQ(cancelled.json()["error"], "claude returned no parsable result — thinking");
  EXPECT_FALSE(server_.helper().in_flight.contains("r1"));

  FakeAgentKit::set_behaviour(claude_, {{"claude_result", "again"}});
  EXPECT_EQ(call({{"cmd", "cli_complete"}, {"args", run_args("r1")}}).body, R"({"result":"again"})");
  Reply no_id = call({{"cmd", "cli_cancel"}, {"args", {{"requestId", ""}}}});
  EXPECT_EQ(no_id.status, 400);
  EXPECT_EQ(no_id.body, R"({"error":"\"requestId\" is required"})");
}

TEST_F(HelperAgentCommands, CancelEndsARunWhoseDescendantLeftTheGroupHoldingTheOutput) {
  const std::filesystem::path pid_file = server_.home().path() / "escapee";
  FakeAgentKit::set_behaviour(claude_, {{"escape", {{"pid_file", pid_file.string()}, {"seconds", 120}}},
                                        {"stderr", "thinking\n"},
                                        {"hang", true}});
  auto run = std::async(std::launch::async, [&] {
    return call({{"cmd", "cli_complete"}, {"args", with(run_args("r1"), "timeoutMs", 600000)}});
  });
  for (int i = 0; i < 5000 && (FakeAgentKit::calls(claude_).empty() || !server_.helper().providers->running()->find("r1")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(server_.helper().providers->running()->find("r1"));
  EXPECT_EQ(call({{"cmd", "cli_cancel"}, {"args", {{"requestId", "r1"}}}}).body, R"({"result":null})");
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the run waited for the escapee";
  Reply cancelled = run.get();
  EXPECT_EQ(cancelled.status, 400);
  EXPECT_EQ(cancelled.json()["error"], "claude returned no parsable result — thinking");
  const int escapee = testing_support::pid_in_file(pid_file);
  ASSERT_GT(escapee, 1);
  EXPECT_TRUE(testing_support::process_gone(escapee));
}

TEST_F(HelperAgentCommands, DetectModelsAndChatModels) {
  FakeAgentKit::set_behaviour(claude_, nlohmann::json::array({{{"args", {"--version"}}, {"stdout", "2.1.0 (Claude Code)\n"}},
                                                              {{"exit", 1}}}));
  Reply detected = call({{"cmd", "cli_detect"}, {"args", {{"provider", "claude"}}}});
  EXPECT_EQ(detected.status, 200);
  EXPECT_EQ(detected.body, R"x({"result":{"authenticated":false,"installed":true,"version":"2.1.0 (Claude Code)"}})x");
  for (std::string cmd : {"cli_detect", "cli_models"}) {
    Reply unknown = call({{"cmd", cmd}, {"args", {{"provider", "gemini"}}}});
    EXPECT_EQ(unknown.status, 400) << cmd;
    EXPECT_EQ(unknown.body, R"({"error":"unknown provider \"gemini\""})") << cmd;
    EXPECT_EQ(call({{"cmd", cmd}}).body, R"({"error":"\"provider\" is required"})") << cmd;
  }
  EXPECT_EQ(call({{"cmd", "chat_models"}, {"args", {{"provider", "mlx"}}}}).body, R"({"result":[]})");
}

TEST_F(HelperAgentCommands, ModelUsageAnswersTheReportWithSortedKeys) {
  Reply missing = call({{"cmd", "model_usage"}, {"args", {{"range", ""}}}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"({"error":"\"range\" is required"})");
  Reply bad = call({{"cmd", "model_usage"}, {"args", {{"range", "1d"}}}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"error":"model usage range must be one of 24h, 7d, 30d, or 90d"})");

  auto now = std::chrono::system_clock::now();
  auto stamp = base::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(now) -
                                        std::chrono::minutes(5));
  ASSERT_TRUE(stamp);
  server_.home().write(".claude/projects/p/s.jsonl",
                       nlohmann::json{{"type", "assistant"}, {"timestamp", *stamp}, {"sessionId", "s1"},
                                      {"message", {{"model", "opus"}, {"usage", {{"output_tokens", 7}}}}}}
                               .dump() +
                           "\n");
  Reply first = call({{"cmd", "model_usage"}, {"args", {{"range", "30d"}}}});
  ASSERT_EQ(first.status, 200) << first.body;
  nlohmann::json report = first.json()["result"];
  EXPECT_EQ(report["models"], nlohmann::json::parse(
                                  R"([{"model":"opus","provider":"claude","responses":1,"sessions":1,"tokens":)"
                                  R"({"cacheCreationTokens":0,"cachedInputTokens":0,"outputTokens":7,)"
                                  R"("reasoningTokens":0,"uncachedInputTokens":0}}])"));
  EXPECT_EQ(report["sources"][1]["status"], "missing");
  EXPECT_EQ(first.body.find(R"({"result":{"bucketMs":86400000,"buckets":[)"), 0u) << first.body;

  // A refresh given as text is no refresh: the cached report comes back.
  Reply again = call({{"cmd", "model_usage"}, {"args", {{"range", "30d"}, {"refresh", "true"}}}});
  EXPECT_EQ(again.body, first.body);
}

}  // namespace
}  // namespace helper_test
