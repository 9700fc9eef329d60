// The Agent Client Protocol exchange on plain pipes: the test writes the
// agent's lines ahead and reads back what the client wrote.
#include "agents/acp_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json.h"
#include "platform/child_process.h"

namespace {

using base::Json;
using agents::acp::AcpConnection;

// Two pipes standing in for an agent: `agent_says` is what the client reads,
// `client_wrote` what it wrote.
class AcpPipes {
 public:
  AcpPipes() {
    EXPECT_EQ(::pipe2(to_client_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_client_, O_CLOEXEC), 0);
  }
  ~AcpPipes() {
    // An end that was closed earlier has been set to -1. Closing its old number again could hit an
    // unrelated descriptor that has since reused it.
    for (int fd : {to_client_[0], to_client_[1], from_client_[0], from_client_[1]})
      if (fd >= 0) ::close(fd);
  }
  // Writes the agent's lines and ends its output.
  void agent_says(const std::string& text) {
    // Nobody reads while this writes, so the text must fit into the pipe's buffer or the test
    // would block here. Closing the end afterwards is what gives the client an end of output after
    // the last line.
    EXPECT_TRUE(platform::write_all(to_client_[1], text));
    ::close(to_client_[1]);
    to_client_[1] = -1;
  }
  // Call this once the exchange is over. read_all returns at end of file, which comes when the
  // last writing end is closed, and the client cannot write after that.
  std::vector<Json> client_wrote() {
    ::close(from_client_[1]);
    from_client_[1] = -1;
    std::string bytes = platform::read_all(from_client_[0]).bytes;
    raw_ = bytes;
    std::vector<Json> out;
    // Splits at newlines and parses each line; bytes after the last newline would be dropped, so a
    // message counts once its line is complete.
    for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(Json::parse(bytes.substr(start, end - start)));
    return out;
  }
  // Empty until client_wrote() has run. It keeps the exact bytes, because key order and spacing
  // are lost once a line is parsed.
  const std::string& raw() const { return raw_; }
  // The connection is given descriptors that this class's destructor closes, so the pipes must
  // outlive any use of it.
  AcpConnection connection(bool antigravity = false) {
    return AcpConnection(from_client_[1], to_client_[0], agents::acp::refuse_sign_in_prompt, antigravity);
  }

 private:
  int to_client_[2] = {-1, -1};
  int from_client_[2] = {-1, -1};
  std::string raw_;
};

// Builds a request with the fixed id 7, which the replies must repeat. The options are taken as
// any JSON, so that null and malformed lists can be tried as well.
Json permission(Json options, std::string tool_call_id = "call_1") {
  return {{"jsonrpc", "2.0"},
          {"id", 7},
          {"method", "session/request_permission"},
          {"params", {{"toolCall", {{"toolCallId", tool_call_id}}}, {"options", std::move(options)}}}};
}

TEST(AcpAnswers, PermissionsAreNeverGranted) {
  // The allowing option stands first, so picking by position instead of by kind would show up as a
  // grant.
  Json allow_then_reject = Json::array({{{"optionId", "allow"}, {"kind", "allow_once"}},
                                        {{"optionId", "no-thanks"}, {"kind", "reject_once"}}});
  struct Case {
    Json request;
    Json result;
  };
  const Json cancelled = {{"outcome", {{"outcome", "cancelled"}}}};
  // A usable reject option is selected, and everything else is cancelled. An entry that is no
  // object is skipped, and an id of "reject-it" is enough without a kind. A tool call id starting
  // "interaction_" is cancelled although a reject option is offered. A numeric option id does not
  // count, and neither does "REJECT" with kind "Reject", since case matters.
  const Case cases[] = {
      {permission(allow_then_reject), {{"outcome", {{"outcome", "selected"}, {"optionId", "no-thanks"}}}}},
      {permission(Json::array({"x", {{"optionId", "reject-it"}}})),
       {{"outcome", {{"outcome", "selected"}, {"optionId", "reject-it"}}}}},
      {permission(allow_then_reject, "interaction_42"), cancelled},
      {permission(Json::array()), cancelled},
      {permission(nullptr), cancelled},
      {permission(Json::array({{{"optionId", "allow"}, {"kind", "allow_always"}}})), cancelled},
      {permission(Json::array({{{"optionId", 3}, {"kind", "reject_once"}}})), cancelled},
      {permission(Json::array({{{"optionId", "REJECT"}, {"kind", "Reject"}}})), cancelled},
  };
  for (const Case& c : cases) {
    auto reply = agents::acp::answer_agent_request(c.request);
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ((*reply)["result"], c.result) << c.request;
    EXPECT_EQ((*reply)["id"], 7);
  }
}

TEST(AcpAnswers, OtherAgentRequests) {
  // The method is passed as JSON rather than as a string, so that a number can stand in its place.
  auto ask = [](Json id, Json method) {
    return agents::acp::answer_agent_request({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}});
  };
  // Compared as dumped text, which also shows that a string id comes back as a string.
  EXPECT_EQ(ask("req-1", "fs/read_text_file")->dump(),
            R"({"error":{"code":-32601,"message":"method not available in Velkin code chat"},"id":"req-1",)"
            R"("jsonrpc":"2.0"})");
  // The two cursor/ methods are answered with a result that declines, not with the error that
  // unknown methods get.
  EXPECT_EQ((*ask(1, "cursor/create_plan"))["result"]["outcome"]["outcome"], "rejected");
  EXPECT_EQ((*ask(1, "cursor/create_plan"))["result"]["outcome"]["reason"],
            "Velkin runs Cursor in read-only code-chat mode.");
  EXPECT_EQ((*ask(1, "cursor/ask_question"))["result"]["outcome"]["outcome"], "skipped");
  // No reply is made when the method is no string, nor, in the next check, when the request
  // carries no id to answer to.
  EXPECT_FALSE(ask(1, 5));
  EXPECT_FALSE(agents::acp::answer_agent_request({{"method", "terminal/create"}}));
}

TEST(AcpExchange, HandshakeMessagesAreCompactAndKeyOrdered) {
  AcpPipes pipes;
  // Both answers are written ahead, so their ids have to be the 1 and 2 that the handshake uses.
  // The null result of the second still counts as success.
  pipes.agent_says(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1}})" "\n"
                   R"({"jsonrpc":"2.0","id":2,"result":null})" "\n");
  auto connection = pipes.connection(true);
  auto initialized = agents::acp::authenticate(connection);
  ASSERT_TRUE(initialized) << initialized.error();
  EXPECT_EQ((*initialized)["protocolVersion"], 1);
  // Called for its side effect: it fills what raw() returns.
  pipes.client_wrote();
  EXPECT_EQ(pipes.raw(),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientCapabilities":{"fs":{"readTextFile":)"
            R"(false,"writeTextFile":false},"terminal":false},"clientInfo":{"name":"velkin","version":"1.6.0"},)"
            R"("protocolVersion":1}})" "\n"
            R"({"id":2,"jsonrpc":"2.0","method":"authenticate","params":{"methodId":"oauth-personal"}})" "\n");
}

TEST(AcpExchange, WaitsThroughNoiseForItsOwnResponse) {
  AcpPipes pipes;
  // Just the last line answers request 5. Before it come plain text, a blank line, an array, the
  // string "5", the id 4 and the fraction 5.0, none of which may end the wait. The spaces around
  // the last line do no harm.
  pipes.agent_says(
      "starting agent v1\n"
      "\n"
      R"([1,2])" "\n"
      R"({"jsonrpc":"2.0","id":"5","result":"text id"})" "\n"
      R"({"jsonrpc":"2.0","id":4,"result":"other id"})" "\n"
      R"({"jsonrpc":"2.0","id":5.0,"result":"fraction"})" "\n"
      R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_thought_chunk","content":{"text":"hmm"}}}})" "\n"
      R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"ab"}}}})" "\n"
      R"({"jsonrpc":"2.0","id":"p1","method":"session/request_permission","params":{"options":[{"optionId":"ok","kind":"allow_once"},{"optionId":"nope","kind":"reject_once"}]}})" "\n"
      R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":{"text":"cde"}}}})" "\n"
      R"(  {"jsonrpc":"2.0","id":5,"result":{"stopReason":"end_turn"}}  )" "\n");
  auto connection = pipes.connection();
  auto result = agents::acp::request(connection, 5, "session/prompt", {{"sessionId", "s"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["stopReason"], "end_turn");
  // The two message chunks "ab" and "cde" are joined in order, while the thought chunk "hmm" is
  // left out.
  EXPECT_EQ(connection.assistant_text, "abcde");
  auto wrote = pipes.client_wrote();
  // One line is the request itself and the other the refusal for "p1"; updates and stray lines get
  // no reply.
  ASSERT_EQ(wrote.size(), 2u);
  EXPECT_EQ(wrote[1], Json::parse(R"({"jsonrpc":"2.0","id":"p1","result":{"outcome":{"outcome":"selected","optionId":"nope"}}})"));
}

TEST(AcpExchange, FailuresOfTheWait) {
  struct Case {
    std::string agent;
    std::string error;
    bool ended = false;  // the connection tells its callers the output ended
  };
  // An error without a string message falls back to a general sentence. A line that starts with a
  // brace but does not parse fails at once, while "banner only" is passed over until the output
  // runs out. The flag is set just where the output ended: an agent's own message about a closed
  // window leaves it false, so callers should test the flag and not the wording.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":3,"error":null})" "\n", "ACP request failed"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"no such session"}})" "\n", "no such session"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"window closed before completing"}})" "\n",
       "window closed before completing"},
      {R"({"jsonrpc":"2.0","id":3,"error":{"message":7}})" "\n", "ACP request failed"},
      {"{oops\n", "cursor ACP returned malformed JSON: "},
      {"", "cursor ACP closed before completing the request", true},
      {"banner only\n", "cursor ACP closed before completing the request", true},
      {"\xff\xfe\n", "couldn't read cursor ACP response: "},
      {"Open the following link to authenticate the ACP server: https://accounts.example/o\n",
       agents::acp::kSignInSentence},
  };
  for (const Case& c : cases) {
    AcpPipes pipes;
    pipes.agent_says(c.agent);
    auto connection = pipes.connection();
    auto result = agents::acp::request(connection, 3, "session/new", Json::object());
    ASSERT_FALSE(result) << c.agent;
    // Compared by prefix, because some of these sentences go on with details of the failure.
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    EXPECT_EQ(connection.ended, c.ended) << c.agent;
  }
  // A response with neither result nor error is a success whose value is null.
  AcpPipes absent;
  absent.agent_says(R"({"jsonrpc":"2.0","id":3})" "\n");
  auto connection = absent.connection();
  auto result = agents::acp::request(connection, 3, "session/new", Json::object());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->is_null());
}

TEST(AcpExchange, WritingToAnAgentThatIsGoneIsAnError) {
  // Writing to a pipe without a reader raises SIGPIPE, which would end the test process by
  // default. With the signal ignored, the write fails and can be reported.
  platform::ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  auto written = agents::acp::write_request(fds[1], Json{{"a", 1}});
  ::close(fds[1]);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("couldn't encode ACP request: ")) << written.error();
}

TEST(AcpOptions, ModelOptionAndOptionTrees) {
  // The list mixes in entries of the wrong type, a nested group and a second "model" option, which
  // must lose to the first.
  Json session = Json::parse(R"({"sessionId":"s","configOptions":[
      "junk",
      {"id":"mode","currentValue":"ask","options":[{"value":"ask"}]},
      {"id":"model","currentValue":"gemini-b","options":[
          {"value":"gemini-a","name":"Gemini A"},
          {"name":"Fast","options":[{"value":"gemini-b"},{"value":"gemini-a","name":"Again"}]},
          {"name":"no value"}, 4]},
      {"id":"model","options":[{"value":"later"}]}]})");
  auto model = agents::acp::select_config_option(session);
  EXPECT_EQ(model.current, "gemini-b");
  // Groups are flattened in listing order and duplicates stay, so "gemini-a" appears twice. The
  // entry without a value and the number 4 are dropped.
  EXPECT_EQ(model.values, (std::vector<std::string>{"gemini-a", "gemini-b", "gemini-a"}));

  std::map<std::string, std::string> names;
  agents::acp::flatten_config_options(session["configOptions"][2]["options"], names);
  // In the map a later name replaces an earlier one, so "Again" wins over "Gemini A". An option
  // without a name is shown by its value, as "gemini-b" is.
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"gemini-a", "Again"}, {"gemini-b", "gemini-b"}}));

  // An object where the list belongs gives an empty choice, and a current value that is no string,
  // as in the check after it, counts as unset.
  auto none = agents::acp::select_config_option(Json::parse(R"({"configOptions":{"id":"model"}})"));
  EXPECT_EQ(none.current, std::nullopt);
  EXPECT_TRUE(none.values.empty());
  EXPECT_EQ(
      agents::acp::select_config_option(Json::parse(R"({"configOptions":[{"id":"model","currentValue":3}]})")).current,
      std::nullopt);
}

TEST(AcpOptions, SignInLineNeedsTheWholePrefix) {
  EXPECT_EQ(agents::acp::refuse_sign_in_prompt("Open the following link to authenticate the ACP server: x"),
            std::string(agents::acp::kSignInSentence));
  // This differs from the line above just by the space and text after the colon, and that is
  // enough for it not to match.
  EXPECT_EQ(agents::acp::refuse_sign_in_prompt("Open the following link to authenticate the ACP server:"),
            std::nullopt);
  EXPECT_EQ(agents::acp::refuse_sign_in_prompt("Please open the following link"), std::nullopt);
}

}  // namespace
