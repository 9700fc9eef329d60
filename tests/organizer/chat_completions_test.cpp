// On-device chat completions against the fake model server: the prompt
// transcript and request bodies, both wire forms whole, the streamed form
// with the ways a stream goes wrong, and the rules that keep a conversation
// on this machine (no redirect followed, loopback only).
#include "base/json.h"
#include "organizer/chat_completions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/fake_model_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using organizer::chat::CompletionRequest;
using organizer::chat::WireMsg;
using testing_support::FakeModelServer;
using R = FakeModelServer::Reply;
using namespace std::chrono_literals;

TEST(ChatTranscript, LabelsEveryMessageUnlessOneUserMessage) {
  struct Case {
    std::vector<WireMsg> messages;
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {{{"user", "just this", {}}}, "just this"},
      {{{"system", "S", {}}}, "System: S\n\nAssistant:"},
      {{{"system", "S", {}}, {"user", "U", {}}}, "System: S\n\nUser: U\n\nAssistant:"},
      {{{"assistant", "A", {}}, {"tool", "T", {}}, {"", "E", {}}}, "Assistant: A\n\nUser: T\n\nUser: E\n\nAssistant:"},
      {{{"User", "capital", {}}}, "User: capital\n\nAssistant:"},
      {{}, "Assistant:"},
  };
  for (const Case& c : cases) EXPECT_EQ(organizer::chat::prompt_transcript(c.messages), c.prompt);
}

TEST(ChatBodies, ImagesInBothForms) {
  CompletionRequest request;
  request.model = "m";
  request.messages = {{"user", "look", {"data:image/jpeg;base64,QUJD", "abcd"}},
                      {"assistant", "", {"data:nothing-encoded"}}};
  request.max_tokens = 7;
  request.temperature = 0.4f;
  EXPECT_EQ(organizer::chat::openai_body(request).dump(),
            R"({"model":"m","stream":false,"temperature":0.4,"max_tokens":7,"messages":[)"
            R"({"role":"user","content":[{"type":"text","text":"look"},)"
            R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QUJD"}},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,abcd"}}]},)"
            R"({"role":"assistant","content":[{"type":"text","text":""},)"
            R"({"type":"image_url","image_url":{"url":"data:nothing-encoded"}}]}]})");
  request.format_json = true;
  EXPECT_EQ(organizer::chat::generate_body(request, true).dump(),
            R"({"model":"m","stream":true,"prompt":"User: look\n\nAssistant: \n\nAssistant:",)"
            R"("options":{"temperature":0.4,"num_predict":7},)"
            R"("images":["QUJD","abcd","data:nothing-encoded"],"format":"json"})");
  request.messages = {{"user", "plain", {}}};
  request.format_json = false;
  EXPECT_EQ(organizer::chat::generate_body(request, false).dump(),
            R"({"model":"m","stream":false,"prompt":"plain","options":{"temperature":0.4,"num_predict":7}})");
}

class ChatCompletionsTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME", home_.path().string()); }

  CompletionRequest request(std::string endpoint = {}) {
    CompletionRequest r;
    r.endpoint = endpoint.empty() ? server_.endpoint() : endpoint;
    r.model = "gemma";
    r.messages = {{"user", "hi", {}}};
    r.timeout = 5s;
    r.idle_timeout = 5s;
    return r;
  }
  nlohmann::json last_body() { return nlohmann::json::parse(server_.requests().back().body); }

  base::Result<std::string> stream(const CompletionRequest& r, std::vector<std::string>* pieces = nullptr,
                                   organizer::chat::StopCheck stop = {}) {
    return organizer::chat::messages_generate_stream(
        r, [pieces](std::string_view piece) { if (pieces) pieces->emplace_back(piece); }, stop);
  }

  testing_support::TempDir home_;
  testing_support::ScopedEnv env_;
  FakeModelServer server_;
};

TEST_F(ChatCompletionsTest, WholeRepliesInBothForms) {
  server_.set_reply(R().answer({"  Hello", " there \n"}));
  auto generated = organizer::chat::messages_generate(request(server_.endpoint() + "//"));
  ASSERT_TRUE(generated) << generated.error();
  EXPECT_EQ(*generated, "Hello there");
  EXPECT_EQ(server_.requests().back().target, "/api/generate");
  EXPECT_EQ(server_.requests().back().header("Content-Type"), "application/json");
  EXPECT_EQ(last_body()["stream"], false);
  EXPECT_EQ(last_body()["prompt"], "hi");

  auto openai = organizer::chat::messages_openai(request());
  ASSERT_TRUE(openai) << openai.error();
  EXPECT_EQ(*openai, "Hello there");
  EXPECT_EQ(server_.requests().back().target, "/v1/chat/completions");
  EXPECT_EQ(last_body()["messages"], nlohmann::json::parse(R"([{"role":"user","content":"hi"}])"));

  // An answer without the reply's member is an empty reply, not a failure.
  server_.set_reply(R().raw(R"({"choices":[]})"));
  EXPECT_EQ(organizer::chat::messages_openai(request()).value_or("failed"), "");
  EXPECT_EQ(organizer::chat::messages_generate(request()).value_or("failed"), "");
}

TEST_F(ChatCompletionsTest, FailuresNameTheEndpointAsWritten) {
  std::string endpoint = server_.endpoint() + "/";
  server_.set_reply(R().fail_with(500));
  EXPECT_EQ(organizer::chat::messages_openai(request(endpoint)).error(),
            "model unreachable (HTTP 500) — endpoint " + endpoint);
  EXPECT_EQ(organizer::chat::messages_generate(request(endpoint)).error(),
            "local model unreachable (HTTP 500) — is it running on " + endpoint + "?");
  EXPECT_EQ(stream(request(endpoint)).error(),
            "local model unreachable (HTTP 500) — is it running on " + endpoint + "?");
  // The server's own words, when it gives them.
  server_.set_reply(R().fail_with(404).raw(R"({"error":"model 'gemma' not found"})"));
  EXPECT_EQ(organizer::chat::messages_generate(request()).error(),
            "local model unreachable (HTTP 404: model 'gemma' not found) — is it running on " + server_.endpoint() +
                "?");
  EXPECT_EQ(stream(request()).error(),
            "local model unreachable (HTTP 404: model 'gemma' not found) — is it running on " + server_.endpoint() +
                "?");
  server_.set_reply(R().raw("not json"));
  EXPECT_TRUE(organizer::chat::messages_openai(request()).error().starts_with("bad model response: ")) << "openai";
  EXPECT_TRUE(organizer::chat::messages_generate(request()).error().starts_with("bad model response: ")) << "generate";

  server_.stop();
  auto gone = organizer::chat::messages_generate(request(endpoint));
  EXPECT_TRUE(gone.error().starts_with("local model unreachable (")) << gone.error();
  EXPECT_TRUE(gone.error().ends_with(") — is it running on " + endpoint + "?")) << gone.error();
}

TEST_F(ChatCompletionsTest, KeyOnlyForOpenAiStyleAndWakeOnlyForTheLlamaPort) {
  std::filesystem::create_directories(home_.path() / ".tavrin/ai");
  std::ofstream(home_.path() / ".tavrin/ai/.api-key") << "  sk-local \n";
  int wakes = 0;
  organizer::chat::ModelServerSeams seams;
  seams.wake_llamacpp = [&wakes] { ++wakes; };
  ASSERT_TRUE(organizer::chat::messages_openai(request(), seams));
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer sk-local");
  EXPECT_EQ(wakes, 0);
  ASSERT_TRUE(organizer::chat::messages_generate(request(), seams));
  EXPECT_EQ(server_.requests().back().header("Authorization"), "");
  // Any endpoint naming the llama.cpp port wakes its unit first, even one
  // that then cannot be reached.
  EXPECT_FALSE(organizer::chat::messages_openai(request("http://127.0.0.1:11436"), seams));
  EXPECT_EQ(wakes, 1);
}

TEST_F(ChatCompletionsTest, StreamedRepliesEndOnlyWhenTheModelSaysDone) {
  struct Case {
    const char* name;
    FakeModelServer::Reply reply;
    std::vector<std::string> pieces;  // as the token sink saw them
    std::string result;               // the reply, or the error's start
    bool ok;
  };
  const std::string broke = "local model reply broke off (";
  const std::vector<Case> cases = {
      {"whole stream", R().answer({" Hel", "lo "}), {" Hel", "lo "}, " Hello ", true},
      {"malformed and empty lines are skipped",
       R().raw("{\"response\":\"a\"}\nnot json\n[1]\n\n{\"response\":\"\"}\r\n{\"response\":\"b\",\"done\":true}\n"
               "{\"response\":\"after done\"}\n"),
       {"a", "b"},
       "ab",
       true},
      {"a last line without its newline counts", R().raw(R"({"response":"x","done":true})"), {"x"}, "x", true},
      {"error line after pieces", R().answer({"p"}).then_error("out of memory"), {"p"}, "model error: out of memory",
       false},
      {"body ends without done", R().answer({"p"}).without_done(), {"p"}, broke, false},
      {"cut short in a chunked body", R().answer({"p", "q"}).cut(1), {"p"}, broke, false},
      {"cut short in a body ended by closing", R().answer({"p", "q"}).cut(1).unchunked(), {"p"}, broke,
       false},
      {"stalls after a piece", R().answer({"p", "q"}).stall(1), {"p"}, broke, false},
  };
  for (const Case& c : cases) {
    server_.set_reply(c.reply);
    CompletionRequest r = request();
    r.idle_timeout = 300ms;
    std::vector<std::string> seen;
    auto result = stream(r, &seen);
    EXPECT_EQ(seen, c.pieces) << c.name;
    ASSERT_EQ(result.has_value(), c.ok) << c.name << ": " << (result ? *result : result.error());
    if (c.ok) {
      EXPECT_EQ(*result, c.result) << c.name;
    } else {
      EXPECT_TRUE(result.error().starts_with(c.result)) << c.name << ": " << result.error();
    }
  }
  EXPECT_EQ(last_body()["stream"], true);
}

TEST_F(ChatCompletionsTest, StallAndCutAreTold) {
  server_.set_reply(R().answer({"p", "q"}).stall(1));
  CompletionRequest r = request();
  r.idle_timeout = 300ms;
  EXPECT_EQ(stream(r).error(), organizer::chat::reply_broke_off("nothing arrived for 0.3 s", r.endpoint));
  server_.set_reply(R().answer({"p"}).without_done().unchunked());
  EXPECT_EQ(stream(r).error(), organizer::chat::reply_broke_off(organizer::chat::kEndedEarly, r.endpoint));
}

TEST_F(ChatCompletionsTest, AStopEndsTheStreamWithTheTextSoFar) {
  // Stopped between lines: the line just read is dropped.
  server_.set_reply(R().answer({"a", "b", "c"}));
  std::vector<std::string> seen;
  auto between = stream(request(), &seen, [&seen] { return seen.size() >= 2; });
  ASSERT_TRUE(between) << between.error();
  EXPECT_EQ(*between, "ab");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

  // Stopped while the server is silent: the cancel does not wait for it.
  server_.set_reply(R().answer({"a", "b"}).stall(1));
  std::atomic<bool> cancelled = false;
  CompletionRequest r = request();
  r.idle_timeout = 60s;
  auto silent = organizer::chat::messages_generate_stream(
      r, [&cancelled](std::string_view) { cancelled = true; }, [&cancelled] { return cancelled.load(); });
  // The first piece arrives, then the stop is seen at the next check.
  ASSERT_TRUE(silent) << silent.error();
  EXPECT_EQ(*silent, "a");
}

TEST_F(ChatCompletionsTest, RedirectsAreNeverFollowed) {
  FakeModelServer elsewhere;
  server_.set_reply(R().redirect(307, elsewhere.endpoint() + "/api/generate"));
  std::string cause = "HTTP 307, a redirect chat does not follow";
  EXPECT_EQ(organizer::chat::messages_generate(request()).error(),
            "local model unreachable (" + cause + ") — is it running on " + server_.endpoint() + "?");
  EXPECT_EQ(stream(request()).error(),
            "local model unreachable (" + cause + ") — is it running on " + server_.endpoint() + "?");
  server_.set_reply(R().redirect(302, elsewhere.endpoint() + "/v1/chat/completions"));
  EXPECT_EQ(organizer::chat::messages_openai(request()).error(),
            "model unreachable (HTTP 302, a redirect chat does not follow) — endpoint " + server_.endpoint());
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(ChatCompletionsTest, NoProxyFromTheEnvironment) {
  FakeModelServer proxy;
  env_.set("http_proxy", proxy.endpoint());
  env_.set("HTTP_PROXY", proxy.endpoint());
  env_.set("ALL_PROXY", proxy.endpoint());
  ASSERT_TRUE(organizer::chat::messages_generate(request()));
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ChatCompletionsTest, AskLocalModelSendsThePromptAloneAndRefusesRemoteEndpoints) {
  server_.set_reply(R().answer({"{\"tags\":[]}"}));
  organizer::chat::LocalAsk ask;
  ask.prompt = "Tag this note";
  ask.endpoint = server_.endpoint();
  ask.format_json = true;
  ask.max_tokens = 512;
  ask.temperature = 0;
  ask.timeout = 45s;
  auto reply = organizer::chat::ask_local_model(ask);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "{\"tags\":[]}");
  EXPECT_EQ(last_body(), nlohmann::json::parse(R"({"model":"gemma-3-12b-it-qat-4bit","stream":false,)"
                                               R"("prompt":"Tag this note","options":{"temperature":0,)"
                                               R"("num_predict":512},"format":"json"})"));
  ask.endpoint = "http://models.example:11435";
  EXPECT_EQ(organizer::chat::ask_local_model(ask).error(),
            organizer::chat::cloud_endpoint_refused("http://models.example:11435"));
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
