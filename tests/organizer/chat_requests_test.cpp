// The chat window's requests: the refusals that keep chat on this machine,
// the defaults, the compute queue with the guardrails on and off, the
// organizer's in-flight count, and cancel marks that end with their request.
#include "base/json.h"
#include "organizer/chat_requests.h"

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "store/corpus_state.h"
#include "support/fake_model_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

using organizer::chat::ChatArgs;
using testing_support::FakeModelServer;
using Reply = FakeModelServer::Reply;
using namespace std::chrono_literals;

constexpr std::string_view kPrivateKey = "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----";

class ChatRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.path().string());
    home_.write(".tavrin/ai/registry.json",
                nlohmann::json{{"providers", {{"mlx", {{"endpoint", server_.endpoint() + "/"}}}}},
                               {"models",
                                {{{"kind", "llm-chat"}, {"id", "local-m"}, {"provider", "mlx"}, {"approxMB", 1}}}}}
                    .dump());
    services_.organizer = organizer_;
    services_.queue = queue_.shared();
    services_.read_memory = [] { return models::compute::MemoryReading{65536, 90, models::compute::Pressure::Normal}; };
    services_.timeout = 5s;
    services_.idle_timeout = 5s;
  }

  ChatArgs args(std::string request_id = "r1") {
    ChatArgs a;
    a.messages = {{"user", "hi", {}}};
    a.endpoint = server_.endpoint();
    a.model = "local-m";
    a.request_id = std::move(request_id);
    return a;
  }
  void guardrails_off() {
    vault_.write(".velkin/settings.json", R"({"localComputeGuardrails": false})");
    auto store = vault::open_store(vault_.path(), false);
    ASSERT_TRUE(store) << store.error();
    auto roots = std::make_shared<store::CorpusState>();
    ASSERT_TRUE(roots->insert("default", std::move(*store)));
    services_.roots = roots;
  }
  nlohmann::json last_body() { return nlohmann::json::parse(server_.requests().back().body); }

  testing_support::TempDir home_;
  testing_support::TempDir vault_;
  testing_support::ScopedEnv env_;
  FakeModelServer server_;
  models::compute::ComputeState queue_;
  organizer::OrganizerHandle organizer_;
  organizer::chat::ChatServices services_;
};

TEST_F(ChatRequestsTest, RefusalsComeInOrderAndSendNothing) {
  const std::string remote = "http://models.example:11435";
  const std::vector<std::pair<const char*, std::pair<ChatArgs, std::string>>> cases = [&] {
    std::vector<std::pair<const char*, std::pair<ChatArgs, std::string>>> out;
    ChatArgs a = args();
    a.endpoint = remote;
    a.messages = {{"user", std::string(kPrivateKey), {}}};
    out.push_back({"remote endpoint, even with a secret", {a, organizer::chat::cloud_endpoint_refused(remote)}});
    a = args();
    a.endpoint = "http://127.0.0.1:11435";
    a.model = "other";
    out.push_back({"an unregistered model", {a, std::string(organizer::chat::kCloudModelRefused)}});
    a.messages = {{"system", "x", {}}, {"user", "key: " + std::string(kPrivateKey), {}}};
    out.push_back({"an unregistered model with a secret", {a, std::string(organizer::chat::kSecretShapedRefused)}});
    a.messages = {{std::string(kPrivateKey), "plain", {std::string(kPrivateKey)}}};
    out.push_back({"a secret in role or image only", {a, std::string(organizer::chat::kCloudModelRefused)}});
    a = args();
    a.endpoint = "https://localhost.example/";
    out.push_back({"a look-alike host", {a, organizer::chat::cloud_endpoint_refused("https://localhost.example/")}});
    return out;
  }();
  for (const auto& [name, c] : cases) {
    EXPECT_EQ(organizer::chat::chat_messages(c.first, services_).error(), c.second) << name;
    EXPECT_EQ(organizer::chat::chat_messages_stream(c.first, {}, services_).error(), c.second) << name;
    EXPECT_EQ(organizer_.inner().foreground_uses.load(), 0u) << name;
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(queue_.shared()->snapshot().waiting.empty());
}

TEST_F(ChatRequestsTest, DefaultsAndTheWireFormChosen) {
  ChatArgs a = args();
  ASSERT_TRUE(organizer::chat::chat_messages(a, services_));
  EXPECT_EQ(server_.requests().back().target, "/api/generate");
  EXPECT_EQ(last_body()["options"], nlohmann::json::parse(R"({"temperature":0.4,"num_predict":1024})"));
  EXPECT_FALSE(last_body().contains("format"));

  a.api = "OpenAI";
  ASSERT_TRUE(organizer::chat::chat_messages(a, services_));
  EXPECT_EQ(server_.requests().back().target, "/api/generate");
  a.api = "openai";
  a.max_tokens = 9;
  a.temperature = 0.25f;
  ASSERT_TRUE(organizer::chat::chat_messages(a, services_));
  EXPECT_EQ(server_.requests().back().target, "/v1/chat/completions");
  EXPECT_EQ(last_body()["max_tokens"], 9);
  EXPECT_EQ(last_body()["temperature"], 0.25);
  // The streamed form has one wire form whatever the model's api.
  std::vector<std::string> pieces;
  auto streamed = organizer::chat::chat_messages_stream(
      a, [&](std::string_view p) { pieces.emplace_back(p); }, services_);
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(*streamed, "Hello from the model");
  EXPECT_EQ(pieces.size(), 3u);
  EXPECT_EQ(server_.requests().back().target, "/api/generate");
  EXPECT_EQ(organizer_.inner().foreground_uses.load(), 0u);
}

TEST_F(ChatRequestsTest, WithGuardrailsOnARequestRunsThroughTheQueue) {
  server_.hold();
  auto first = std::async(std::launch::async, [&] { return organizer::chat::chat_messages(args("r1"), services_); });
  server_.wait_for_requests(1);
  auto status = queue_.shared()->snapshot();
  ASSERT_EQ(status.running.size(), 1u);
  EXPECT_EQ(status.running[0].request_id, "r1");
  EXPECT_EQ(status.running[0].model, "local-m");
  EXPECT_EQ(organizer_.inner().foreground_uses.load(), 1u);
  // The same id again is the queue's duplicate refusal, counted while it lasts.
  EXPECT_EQ(organizer::chat::chat_messages_stream(args("r1"), {}, services_).error(),
            models::compute::kAlreadyInFlight);
  server_.release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(queue_.shared()->snapshot().running.empty());
  EXPECT_EQ(organizer_.inner().foreground_uses.load(), 0u);
}

TEST_F(ChatRequestsTest, WithGuardrailsOffTheQueueIsNotUsed) {
  guardrails_off();
  server_.hold();
  auto first = std::async(std::launch::async, [&] { return organizer::chat::chat_messages(args("same"), services_); });
  auto second = std::async(std::launch::async, [&] { return organizer::chat::chat_messages(args("same"), services_); });
  server_.wait_for_requests(2);
  EXPECT_TRUE(queue_.shared()->snapshot().running.empty());
  EXPECT_EQ(organizer_.inner().foreground_uses.load(), 2u);
  server_.release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(organizer_.inner().foreground_uses.load(), 0u);

  // A cancel that came before its streamed request still stops it, and the
  // mark ends with the request.
  queue_.shared()->cancel("early");
  auto stopped = organizer::chat::chat_messages_stream(args("early"), {}, services_);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, "");
  EXPECT_FALSE(queue_.shared()->is_aborted("early"));
}

TEST_F(ChatRequestsTest, ACancelledStreamLeavesNoMarkForTheNextRequestWithItsId) {
  server_.set_reply(Reply().answer({"a", "b"}).stall(1));
  std::promise<void> first_piece;
  auto cancelled = std::async(std::launch::async, [&] {
    return organizer::chat::chat_messages_stream(
        args("again"), [&](std::string_view) { first_piece.set_value(); }, services_);
  });
  first_piece.get_future().wait();
  queue_.shared()->cancel("again");
  auto result = cancelled.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "a");
  EXPECT_FALSE(queue_.shared()->is_aborted("again"));

  server_.set_reply(Reply().answer({"a", "b"}));
  auto later = organizer::chat::chat_messages_stream(args("again"), {}, services_);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, "ab");
}

// A server that keeps the stream alive with a blank line every 200 ms and
// never says done: the request ends at its time limit with the broken-off
// sentence, not when the server finally closes (a minute later here).
TEST_F(ChatRequestsTest, AStreamThatNeverFinishesEndsAtTheRequestsLimit) {
  server_.set_reply(Reply().answer({"a"}).drip(200ms, 60s));
  services_.timeout = 1s;
  services_.idle_timeout = 60s;
  std::vector<std::string> pieces;
  auto started = std::chrono::steady_clock::now();
  auto result = organizer::chat::chat_messages_stream(
      args("dripping"), [&pieces](std::string_view piece) { pieces.emplace_back(piece); }, services_);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result) << *result;
  EXPECT_EQ(result.error(), organizer::chat::reply_broke_off("no complete reply within 1 s", server_.endpoint()));
  EXPECT_EQ(pieces, std::vector<std::string>{"a"});
  EXPECT_GE(took, 900ms);  // libcurl may round its own timer a little down
  EXPECT_LT(took, 30s) << "ended by the server closing, not by the limit";
}

TEST(ChatImages, NeverGenerated) {
  EXPECT_EQ(organizer::chat::generate_image("a cat").error(), organizer::chat::kImageUnavailable);
  EXPECT_EQ(organizer::chat::generate_image(std::string(kPrivateKey)).error(), organizer::chat::kImagePromptProtected);
}

TEST(ChatRequestIds, VersionFourUuids) {
  std::string id = organizer::chat::new_request_id();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, organizer::chat::new_request_id());
}

}  // namespace
