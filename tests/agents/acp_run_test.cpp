// One prompt run through a fake Agent Client Protocol agent (the kit's "acp"
// mode): the handshake on the wire, streamed text, refused permissions, the
// Antigravity model step, images, and agents that die, hang or want a
// sign-in.
#include "agents/acp_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "platform/user_temp_dir.h"
#include "support/fake_agent_kit.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using agents::acp::AcpLane;

class AcpRunTest : public ::testing::Test {
 protected:
  // install() returns the path of the fake program, which the other helpers use to set its
  // behaviour and to find its log.
  AcpRunTest() : kit_(tmp_.path()) { agent_ = kit_.install(".local/bin/agent"); }

  // Replaces the rule for the runs that follow, so a test calls it again before each run that
  // should behave differently. The rule is taken by value because the mode is added to it.
  void behave(Json rule) {
    rule["mode"] = "acp";
    testing_support::FakeAgentKit::set_behaviour(agent_, rule);
  }

  AcpLane lane(bool antigravity = false) {
    AcpLane l;
    l.program = agent_;
    l.args = {"--mode", "ask", "acp"};
    // The model is set for both kinds of lane, but the request to change it appears just in the
    // antigravity runs.
    l.model = "gemini-3.8-flash-high";
    l.antigravity = antigravity;
    return l;
  }

  // Blocks until the run ends. Every run is registered as "req-1", the key that the tests look up
  // in running_ and cancel by.
  base::Result<std::string> run(AcpLane l, const std::string& prompt = "hello", std::chrono::nanoseconds timeout = 60s) {
    return agents::acp::run_acp_registered(running_, "req-1", std::move(l), prompt, timeout);
  }

  // What the agent received, after its first line (where it started).
  std::vector<Json> received() {
    std::vector<Json> out;
    std::ifstream in(agent_.string() + ".acp.jsonl");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(Json::parse(line));
    // Taking the first line off makes index 0 the initialize request. It also fills meta_, so a
    // test must call received() before it reads meta_. With no log the list is empty and meta_
    // keeps its earlier value.
    if (!out.empty()) {
      meta_ = out.front()["fake_meta"];
      out.erase(out.begin());
    }
    return out;
  }

  std::vector<std::pair<Json, std::string>> requests() {
    std::vector<std::pair<Json, std::string>> out;
    // The client's replies to the agent carry no method and are left out, so this lists just the
    // calls the client made itself.
    for (const Json& m : received())
      if (m.contains("method")) out.emplace_back(m["id"], m["method"]);
    return out;
  }

  // The order matters: kit_ is built from the path of tmp_, so tmp_ must come first, and it is
  // destroyed after kit_.
  testing_support::TempDir tmp_;
  testing_support::FakeAgentKit kit_;
  fs::path agent_;
  agents::RunningChildrenHandle running_ = std::make_shared<agents::RunningChildren>();
  Json meta_;
};

using IdAndMethod = std::vector<std::pair<Json, std::string>>;

TEST_F(AcpRunTest, CursorPromptRunHandshakeAndStreamedAnswer) {
  // The chunks join to "  Hello there  ", and the answer is trimmed at both ends but not between
  // the chunks. The banner is no JSON and must be passed over.
  behave({{"banner", "cursor-agent 2026.1 ready"}, {"chunks", {"  Hel", "lo ", "there  "}}});
  auto answer = run(lane(), "What is 2+2?");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Hello there");

  auto messages = received();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["params"]["clientInfo"], Json::parse(R"({"name":"velkin","version":"1.6.0"})"));
  EXPECT_EQ(messages[1]["params"], Json::parse(R"({"methodId":"cursor_login"})"));
  // The folder named in the request must be the one the agent process was really started in.
  EXPECT_EQ(messages[2]["params"]["cwd"], meta_["cwd"]);
  EXPECT_EQ(messages[2]["params"]["mcpServers"], Json::array());
  EXPECT_EQ(messages[3]["params"], Json::parse(R"({"sessionId":"sess-1","prompt":[{"type":"text","text":"What is 2+2?"}]})"));
  // Each step has a fixed id. Number 4 belongs to the model step, which this lane skips, so the
  // prompt is still 5.
  EXPECT_EQ(requests(), (IdAndMethod{{1, "initialize"}, {2, "authenticate"}, {3, "session/new"}, {5, "session/prompt"}}));

  // The scratch folder was private to the user, and is gone.
  fs::path scratch = meta_["cwd"].get<std::string>();
  EXPECT_EQ(meta_["cwd_mode"], 0700);
  EXPECT_TRUE(scratch.filename().string().starts_with("velkin-acp-"));
  EXPECT_EQ(scratch.filename().string().size(), std::string("velkin-acp-").size() + 6);
  EXPECT_EQ(scratch.parent_path(), *platform::user_temp_dir());
  EXPECT_FALSE(fs::exists(scratch));
  // The run has taken its entry out of the registry by the time it returns.
  EXPECT_FALSE(running_->find("req-1"));

  auto calls = testing_support::FakeAgentKit::calls(agent_);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], Json::parse(R"(["--mode","ask","acp"])"));
}

TEST_F(AcpRunTest, PermissionRequestsAreRefusedAndOtherRequestsDeclined) {
  // Three requests with three outcomes: the first is refused through its reject option, the second
  // is cancelled because of its "interaction_" id although it offers one, and the third names a
  // method the client does not have.
  behave({{"chunks", {"done"}},
          {"agent_requests",
           Json::parse(R"([
             {"method":"session/request_permission","params":{"sessionId":"sess-1",
               "toolCall":{"toolCallId":"call_9"},
               "options":[{"optionId":"allow-once","kind":"allow_once"},{"optionId":"reject-once","kind":"reject_once"}]}},
             {"method":"session/request_permission","params":{"toolCall":{"toolCallId":"interaction_77"},
               "options":[{"optionId":"reject-once","kind":"reject_once"}]}},
             {"method":"fs/write_text_file","params":{"path":"/etc/passwd","content":"x"}}])")}});
  auto answer = run(lane());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "done");

  std::vector<Json> replies;
  // A line without a method is an answer from the client.
  for (const Json& m : received())
    if (!m.contains("method")) replies.push_back(m);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["result"], Json::parse(R"({"outcome":{"outcome":"selected","optionId":"reject-once"}})"));
  EXPECT_EQ(replies[1]["result"], Json::parse(R"({"outcome":{"outcome":"cancelled"}})"));
  EXPECT_EQ(replies[2]["error"]["code"], -32601);
  // The reply repeats the agent's own id, which is separate from the client's 1 to 5.
  EXPECT_EQ(replies[2]["id"], 102);
}

TEST_F(AcpRunTest, AntigravityModelStep) {
  // The wanted model sits inside a group and differs from the current one, so the step must search
  // nested options and then send the change.
  Json offered = Json::parse(R"([{"id":"model","currentValue":"gemini-3.8-flash-low","options":[
      {"value":"gemini-3.8-flash-low"},{"name":"More","options":[{"value":"gemini-3.8-flash-high"}]}]}])");
  behave({{"chunks", {"hi"}}, {"config_options", offered}});
  AcpLane l = lane(true);
  l.args.clear();
  l.env_set = {{"GEMINI_HOME", (tmp_ / "profile").string()}, {"BROWSER", "/usr/bin/true"}};
  l.env_remove = {"GOOGLE_CLOUD_PROJECT"};
  // These variables are set in the test's own process, from which the child would inherit them.
  // One must be removed for the child and the other replaced.
  testing_support::ScopedEnv env;
  env.set("GOOGLE_CLOUD_PROJECT", std::string("leaky"));
  env.set("BROWSER", std::string("firefox"));
  ASSERT_TRUE(run(l, "Summarise"));
  auto messages = received();
  EXPECT_EQ(requests(), (IdAndMethod{{1, "initialize"}, {2, "authenticate"}, {3, "session/new"},
                                     {4, "session/set_config_option"}, {5, "session/prompt"}}));
  EXPECT_EQ(messages[1]["params"]["methodId"], "oauth-personal");
  EXPECT_EQ(messages[3]["params"],
            Json::parse(R"({"sessionId":"sess-1","configId":"model","value":"gemini-3.8-flash-high"})"));
  std::string text = messages[4]["params"]["prompt"][0]["text"];
  // 222 bytes of instructions, blank line included, come before the 9 bytes of "Summarise".
  EXPECT_EQ(text.size(), 222u + 9u);
  EXPECT_TRUE(text.starts_with("IMPORTANT: You have NO native tools"));
  EXPECT_TRUE(text.ends_with("message below.\n\nSummarise"));
  Json child_env = testing_support::FakeAgentKit::calls(agent_)[0]["env"];
  EXPECT_FALSE(child_env.contains("GOOGLE_CLOUD_PROJECT"));
  EXPECT_EQ(child_env["BROWSER"], "/usr/bin/true");

  // Already the session's model: no set_config_option.
  fs::remove(agent_.string() + ".acp.jsonl");
  // With the wanted model already current, step 4 falls away and four requests remain.
  offered[0]["currentValue"] = "gemini-3.8-flash-high";
  behave({{"chunks", {"hi"}}, {"config_options", offered}});
  ASSERT_TRUE(run(lane(true)));
  EXPECT_EQ(requests().size(), 4u);

  // Not offered to this account.
  fs::remove(agent_.string() + ".acp.jsonl");
  // The names in the error keep the order of the listing, "b, a", and are not sorted.
  behave({{"chunks", {"hi"}}, {"config_options", Json::parse(R"([{"id":"model","options":[{"value":"b"},{"value":"a"}]}])")}});
  auto refused = run(lane(true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Antigravity model \"gemini-3.8-flash-high\" is not available for this Google account. Available: b, a");
  // The run stops after session/new, so the prompt is not sent to a model nobody chose.
  EXPECT_EQ(requests().size(), 3u);
}

TEST_F(AcpRunTest, ImagesNeedTheAgentsImageCapability) {
  // JPEG bytes under a .png name: the type sent must come from the content, not from the
  // extension.
  fs::path jpeg = tmp_.write("a.png", std::string("\xff\xd8\xff\xe0", 4) + "jpegdata");
  fs::path png = tmp_.write("b.png", "\x89PNG\r\n\x1a\nrest");
  AcpLane l = lane(true);
  l.images = {jpeg, png};
  behave({{"chunks", {"seen"}}, {"image_prompts", true}});
  ASSERT_TRUE(run(l));
  Json prompt = received().back()["params"]["prompt"];
  // The text comes first, then the images in the order they were attached.
  ASSERT_EQ(prompt.size(), 3u);
  EXPECT_EQ(prompt[1], Json({{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", "/9j/4GpwZWdkYXRh"}}));
  EXPECT_EQ(prompt[2]["mimeType"], "image/png");

  // The same lane runs again, but the agent no longer advertises image prompts, so the run must
  // fail instead of dropping the images.
  behave({{"chunks", {"seen"}}});
  auto refused = run(l);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "antigravity doesn't accept image attachments (its agent advertises no image prompts)");

  // The capability is back on here, which leaves the unreadable file as the reason for the
  // failure.
  l.images = {tmp_ / "missing.png"};
  behave({{"chunks", {"seen"}}, {"image_prompts", true}});
  refused = run(l);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("couldn't read an attached image: ")) << refused.error();
}

TEST_F(AcpRunTest, FailuresEndTheRunAndLeaveNothingBehind) {
  struct Case {
    Json rule;
    bool antigravity;
    std::string error;
  };
  // The error output of an agent that dies is added to the sentence, its lines joined by a middle
  // dot. An answer of nothing but white space is trimmed to nothing and counts as missing. The
  // name at the start of the sentence follows the lane's flag.
  const Case cases[] = {
      {{{"die_on", "session/prompt"}, {"stderr", "panic: lost\nat agent.rs:3\n"}},
       false,
       "cursor ACP closed before completing the request \xe2\x80\x94 panic: lost \xc2\xb7 at agent.rs:3"},
      {{{"chunks", {"  \n "}}}, true, "antigravity returned no assistant message"},
      {{{"session_id", nullptr}}, false, "cursor ACP did not return a session id"},
      {{{"errors", {{"authenticate", {{"code", -32000}, {"message", "Authentication required"}}}}}},
       false,
       "Authentication required"},
      {{{"banner", "Open the following link to authenticate the ACP server: https://accounts.example/auth"}},
       true,
       agents::acp::kSignInSentence},
  };
  for (const Case& c : cases) {
    behave(c.rule);
    auto result = run(lane(c.antigravity));
    ASSERT_FALSE(result) << c.rule;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(running_->find("req-1"));
    // The condition is evaluated first, so received() has filled meta_ before the folder is read
    // from it. When the agent logged nothing, a path that does not exist stands in and the check
    // passes.
    EXPECT_FALSE(fs::exists(received().empty() ? fs::path("/nonexistent") : fs::path(meta_["cwd"].get<std::string>())));
  }

  AcpLane missing = lane();
  missing.program = tmp_ / "no-such-agent";
  auto unstarted = run(missing);
  ASSERT_FALSE(unstarted);
  EXPECT_TRUE(unstarted.error().starts_with("couldn't launch the cursor client: ")) << unstarted.error();
}

TEST_F(AcpRunTest, TimedOutOrCancelledAgentIsKilled) {
  fs::path pid_file = tmp_ / "agent.pid";
  behave({{"hang_on", "session/prompt"}, {"pid_file", pid_file.string()}});
  // Long enough for the agent to start and reach the prompt, where it hangs.
  auto timed_out = run(lane(), "hello", 2s);
  ASSERT_FALSE(timed_out);
  // A timeout has no sentence of its own: killing the agent ends its output, and the wait reports
  // that.
  EXPECT_EQ(timed_out.error(), "cursor ACP closed before completing the request");
  int pid = std::stoi(testing_support::read_file(pid_file));
  // Signal 0 sends nothing and just asks whether the process exists. A killed child that had not
  // been waited for would still be found.
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped

  // The first run left four requests in the log. If they stayed, the thread below would see its
  // count reached at once and cancel before the agent is in the prompt.
  fs::remove(agent_.string() + ".acp.jsonl");
  // run() blocks this thread, so the cancelling has to come from another one.
  std::thread canceller([&] {
    while (!running_->find("req-1")) std::this_thread::sleep_for(10ms);
    // Cancel only once the agent is waiting in the prompt.
    while (requests().size() < 4) std::this_thread::sleep_for(10ms);
    agents::cancel_run(*running_, "req-1");
  });
  auto cancelled = run(lane());
  // Joined before the assertions, since a failed ASSERT returns from the test and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cursor ACP closed before completing the request");
}

}  // namespace
