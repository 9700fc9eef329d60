// The chat commands run through velkin-dispatch against the fake model
// server: the model list, a streamed reply through its channel, argument
// decoding and the image command that never generates.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/fake_model_server.h"
#include "support/temp_dir.h"

namespace {

// Runs the real program as a child process, so what is checked is its exit status, standard output
// and standard error. Each test gets its own folders and its own model server.
class ChatDispatchTest : public ::testing::Test {
 protected:
  testing_support::ChildResult run(std::vector<std::string> args) {
    // The two folder options come before the command, and a test may put further options such as
    // `--vault` at the front of its own arguments.
    std::vector<std::string> all = {"--home", (tmp_ / "home").string(), "--config", (tmp_ / "config").string()};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::run_child(VELKIN_DISPATCH_BIN, all, {"PATH=/usr/bin:/bin"});
  }
  // Writes the registry where the child looks under its home folder. The endpoint is asked from
  // the running server, so the registered model leads back to it. In the braces, a list of name
  // and value pairs becomes an object and one more pair of braces makes an array, so `models`
  // holds one object.
  void register_model() {
    tmp_.write("home/.tavrin/ai/registry.json",
               nlohmann::json{{"providers", {{"ollama", {{"endpoint", server_.endpoint()}, {"default", true}}}}},
                              {"models", {{{"kind", "llm-chat"}, {"id", "m"}, {"provider", "ollama"}}}}}
                   .dump());
  }
  testing_support::TempDir tmp_;
  testing_support::FakeModelServer server_;
};

TEST_F(ChatDispatchTest, ModelListWithAndWithoutARegistry) {
  auto builtin = run({"chat_models"});
  EXPECT_EQ(builtin.exit_status, 0) << builtin.err;
  // The output is compared as text, so key order and the final newline count too. Without a
  // registry there is one built-in model, marked as the default.
  EXPECT_EQ(builtin.out,
            R"([{"id":"gemma-3-12b-it-qat-4bit","label":"gemma-3-12b-it-qat-4bit · MLX","provider":"mlx",)"
            R"("endpoint":"http://localhost:11435","api":"generate","vision":true,"isDefault":true,)"
            R"("localDefault":true}])"
            "\n");
  register_model();
  auto registered = run({"chat_models"});
  // The registered model replaces the built-in entry instead of joining it, and its label is made
  // from the id and the provider.
  EXPECT_EQ(registered.out, R"([{"id":"m","label":"m · ollama","provider":"ollama","endpoint":")" +
                                server_.endpoint() +
                                R"(","api":"generate","vision":false,"isDefault":true,"localDefault":false}])"
                                "\n");
}

TEST_F(ChatDispatchTest, AStreamedReplyGoesThroughTheChannelThenWhole) {
  register_model();
  // The queue is off in this vault, so the reply does not wait on this
  // machine's real memory.
  tmp_.write("vault/.velkin/settings.json", R"({"localComputeGuardrails": false})");
  // `onToken` is given as a plain number here, the short form of a channel; the object form
  // follows further down.
  nlohmann::json args = {{"messages", {{{"role", "user"}, {"content", "hi"}}}},
                         {"endpoint", server_.endpoint()},
                         {"model", "m"},
                         {"onToken", 7}};
  auto streamed = run({"--vault", (tmp_ / "vault").string(), "chat_messages_stream", args.dump()});
  EXPECT_EQ(streamed.exit_status, 0) << streamed.err;
  // The two outputs carry different things: standard output gets the whole reply once as a JSON
  // string, standard error gets one line for each piece sent to channel 7. The three pieces joined
  // give the whole reply.
  EXPECT_EQ(streamed.out, "\"Hello from the model\"\n");
  EXPECT_EQ(streamed.err, "channel 7 \"Hello\"\nchannel 7 \" from\"\nchannel 7 \" the model\"\n");

  // The page's channel, as the desktop bridge passes it: the object it was
  // given, stamped with the window.
  args["onToken"] = {{"__velkinChannel", 3}, {"window", "chat"}};
  auto from_page = run({"--vault", (tmp_ / "vault").string(), "chat_messages_stream", args.dump()});
  EXPECT_EQ(from_page.exit_status, 0) << from_page.err;
  EXPECT_EQ(from_page.out, "\"Hello from the model\"\n");
  // The channel is written back as the whole object, window included. One middle piece is searched
  // for, since the full text is already compared above.
  EXPECT_NE(from_page.err.find(R"(channel {"__velkinChannel":3,"window":"chat"} " from")"), std::string::npos) << from_page.err;
  args["onToken"] = {{"window", "chat"}};
  auto no_id = run({"--vault", (tmp_ / "vault").string(), "chat_messages_stream", args.dump()});
  // An object without `__velkinChannel` is not a channel, and the command fails before it asks the
  // model.
  EXPECT_EQ(no_id.exit_status, 1);

  args["onToken"] = 7;
  // The endpoint is still the working server, so the refusal rests on the model name alone. It
  // arrives on standard output as a JSON string with exit status 1.
  args["model"] = "not-registered";
  auto refused = run({"--vault", (tmp_ / "vault").string(), "chat_messages", args.dump()});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "\"Cloud model execution is unavailable — switch to an on-device model to continue.\"\n");
  // Two requests belong to the two streamed runs; the call without a channel id and the refused
  // model added none.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(ChatDispatchTest, ArgumentsAndImages) {
  struct Case {
    const char* command;
    const char* args;
    const char* reply;
  };
  // Replies are JSON strings, so the expected text carries its own quotes, and quotes within a
  // sentence appear escaped once more. The image row has all its arguments in order and still gets
  // the refusal.
  const Case cases[] = {
      {"chat_messages", R"({"messages":[{"content":"x"}]})",
       "\"invalid args `messages` for command `chat_messages`: missing field `role`\""},
      {"chat_messages", R"({"messages":[{"role":"user","content":"x","images":[1]}]})",
       "\"invalid args `messages` for command `chat_messages`: invalid type: integer `1`, expected a string\""},
      {"chat_messages_stream", R"({"messages":[]})",
       "\"invalid args `onToken` for command `chat_messages_stream`: command chat_messages_stream missing required "
       "key onToken\""},
      {"chat_messages", R"({"messages":[],"endpoint":"http://10.0.0.2:11435"})",
       "\"cloud model endpoints are unavailable — chat only talks to on-device model servers (refused "
       "\\\"http://10.0.0.2:11435\\\").\""},
      {"generate_image", R"({"requestId":"r","root":"a","slug":"b","prompt":"a cat","engine":"e"})",
       "\"Provider-backed image generation is unavailable; no provider account was used.\""},
  };
  // No model is registered in this test, and these failures do not depend on one.
  for (const Case& c : cases) {
    auto result = run({c.command, c.args});
    EXPECT_EQ(result.exit_status, 1) << c.args;
    EXPECT_EQ(result.out, std::string(c.reply) + "\n") << c.args;
  }
}

}  // namespace
