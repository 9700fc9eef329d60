// The line transport of `velkin mcp`: framing, the bounds on outside text
// before it is parsed, malformed messages, and the real binary over its
// standard streams.
#include "mcp/stdio_server.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "workspace/cli_context.h"

namespace {

using base::Json;

class McpStdio : public ::testing::Test {
 protected:
  McpStdio() {
    vault_.write("Inbox/plan.md", "---\nid: 01PLAN0000000000000000000A\n---\n# Plan\n\nmilk\n");
    context_.environment.emplace();
    context_.environment->corpus_root = vault_.path().string();
  }
  // The reply lines for `input`, each parsed.
  std::vector<Json> serve(const std::string& input, mcp::StdioLimits limits = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    EXPECT_EQ(mcp::serve_mcp_stdio(in, out, context_, limits), 0);
    std::vector<Json> replies;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
    EXPECT_TRUE(out.str().empty() || out.str().back() == '\n');
    return replies;
  }

  testing_support::TempDir vault_;
  mcp::ToolContext context_;
};

TEST_F(McpStdio, OneReplyLinePerRequestLine) {
  auto replies = serve(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-03-26\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "\n   \r\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"velkin_list\"}}");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].at("/result/serverInfo/name"_json_pointer), "velkin-workspace");
  EXPECT_EQ(replies[1].at("/result/tools"_json_pointer).size(), 26u);
  EXPECT_EQ(replies[2].at("id"), 3);
  EXPECT_EQ(replies[2].at("/result/structuredContent/notes/0/id"_json_pointer), "01PLAN0000000000000000000A");
  EXPECT_EQ(serve("").size(), 0u);
}

TEST_F(McpStdio, MalformedMessagesAreAnsweredAndServingGoesOn) {
  struct Case {
    std::string line;
    std::int64_t code;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"{not json", -32700, "invalid JSON: "},
      {"{\"id\":1,\"method\":\"ping\"} trailing", -32700, "invalid JSON: "},
      {"{\"id\":1,\"id\":2,\"method\":\"ping\"}", -32700, "invalid JSON: duplicate key \"id\""},
      {std::string(100, '[') + std::string(100, ']'), -32700, "invalid JSON: nesting deeper than 64 levels"},
      {"{\"id\":1,\"method\":\"ping\",\"x\":\"\xC3\x28\"}", -32700, "invalid JSON: "},
      {"[{\"id\":1,\"method\":\"ping\"}]", -32601, "method not found"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"resources/list\"}", -32601, "method not found"},
      {"{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"nope\"}", -32601, "method not found"},
      {"{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(300000, 'x') + "\"}", -32600,
       "request exceeds the 256 KB limit"},
  };
  for (const auto& c : cases) {
    auto replies = serve(c.line + "\n{\"id\":\"next\",\"method\":\"ping\"}\n");
    ASSERT_EQ(replies.size(), 2u) << c.line.substr(0, 80);
    EXPECT_EQ(replies[0].at("/error/code"_json_pointer), c.code) << c.line.substr(0, 80);
    EXPECT_TRUE(replies[0].at("/error/message"_json_pointer).get<std::string>().starts_with(c.message_start))
        << replies[0];
    EXPECT_EQ(replies[1], (Json{{"id", "next"}, {"jsonrpc", "2.0"}, {"result", Json::object()}}));
  }
}

TEST_F(McpStdio, OverlongLinesAreDroppedUnread) {
  mcp::StdioLimits limits;
  limits.max_line_bytes = 64;
  auto replies = serve(std::string(1000, ' ') + "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}", limits);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], mcp::rpc_error(nullptr, -32600, "request exceeds the 256 KB limit"));
  EXPECT_EQ(replies[1].at("id"), 2);
  // Exactly at the limit is still read.
  const std::string ping = "{\"id\":3,\"method\":\"ping\"}";
  limits.max_line_bytes = ping.size();
  replies = serve(ping + "\n", limits);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].at("id"), 3);
}

TEST(McpStdioVerb, OnlyTheBareVerbInADevelopmentBuildServes) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(mcp::mcp_stdio_requested(Args{"mcp"}, true));
  EXPECT_FALSE(mcp::mcp_stdio_requested(Args{"mcp"}, false));
  for (const Args& args : {Args{"mcp", "config"}, Args{"mcp", "--http", "127.0.0.1:43110", "--token", "T"},
                           Args{"MCP"}, Args{"notes"}, Args{}}) {
    EXPECT_FALSE(mcp::mcp_stdio_requested(args, true)) << testing::PrintToString(args);
  }
}

// The real executable: a development build serves the handshake over its
// standard streams; a release build answers the gate and reads nothing.
TEST(McpStdioBinary, VelkinMcpOverStandardStreams) {
  testing_support::TempDir home;
  home.write("Vault/Inbox/plan.md", "# Plan\n\nmilk\n");
  const std::vector<std::string> env{"HOME=" + home.path().string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "VELKIN_CORPUS_ROOT=" + (home / "Vault").string()};
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "not json\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"velkin_search\","
      "\"arguments\":{\"query\":\"milk\"}}}\n";
  auto result = testing_support::run_child(VELKIN_BIN, {"mcp"}, env, input);
  if (!workspace::kDevelopmentBuild) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "{\"error\":\"MCP and agent integrations are available only in development builds\",\"ok\":false}\n");
    return;
  }
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<Json> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(Json::parse(line));
  ASSERT_EQ(replies.size(), 3u) << result.out;
  EXPECT_EQ(replies[0].at("/result/protocolVersion"_json_pointer), "2025-03-26");
  EXPECT_EQ(replies[1].at("/error/code"_json_pointer), -32700);
  EXPECT_EQ(replies[2].at("/result/structuredContent/0/title"_json_pointer), "Plan");
}

}  // namespace
