// The agent self-test against the real workspace operations and a fake MCP
// handler: a complete run, the MCP checks that must fail, and the temporary
// folder that never stays behind.
#include "base/json.h"
#include "workspace/agent_self_test.h"

#include <gtest/gtest.h>

#include "platform/user_temp_dir.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "workspace/cli.h"

namespace {

using base::Json;

// A handler that answers initialize with `server` and tools/list with
// `tool_count` tools.
workspace::McpService self_test_mcp(std::string server, std::size_t tool_count) {
  workspace::McpService mcp;
  mcp.tool_catalogue = [] { return Json::array(); };
  mcp.safety_contract = [] { return Json::object(); };
  mcp.handle_request = [server, tool_count](const Json& request) -> std::optional<Json> {
    const std::string method = request.value("method", "");
    if (method == "initialize") {
      return Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"serverInfo", {{"name", server}}}}}};
    }
    if (method == "tools/list") {
      Json tools = Json::array();
      for (std::size_t i = 0; i < tool_count; ++i) tools.push_back(Json{{"name", "velkin_t" + std::to_string(i)}});
      return Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"tools", tools}}}};
    }
    return std::nullopt;
  };
  return mcp;
}

TEST(AgentSelfTest, ACompleteRunPassesElevenChecksAndLeavesNothingBehind) {
  testing_support::TempDir parent;
  auto report = workspace::agent_self_test(self_test_mcp("velkin-workspace", 18), {.temp_parent = parent.path()});
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(testing_support::tree_snapshot(parent.path()).empty());

  const Json& r = *report;
  EXPECT_EQ(r["checks"], Json::parse(R"([
    "create Markdown note in intake and Main",
    "read typed Markdown plus document metrics",
    "search agent-readable Markdown",
    "query typed Markdown fields with the vault grammar",
    "patch one exact span with revision protection",
    "assign a named view while retaining Main and view_tag",
    "refuse a stale write",
    "refuse secret-shaped Markdown",
    "create and semantically edit an Excalidraw board",
    "calculate agent-visible workspace metrics",
    "initialize the MCP protocol and discover tools"])"));
  EXPECT_EQ(r["metrics"]["passed"], 11);
  EXPECT_TRUE(r["metrics"]["durationMs"].is_number_unsigned());
  // The one note and the one board, both in Main, the note in the view; the
  // refused note was never written.
  const Json& workspace = r["metrics"]["workspace"];
  EXPECT_EQ(workspace["visibleNotes"], 1);
  EXPECT_EQ(workspace["intakeNotes"], 1);
  EXPECT_EQ(workspace["boards"], 1);
  EXPECT_EQ(workspace["mainReferences"], 2);
  EXPECT_EQ(workspace["namedViews"], 1);
  EXPECT_EQ(workspace["viewReferences"], 1);
  EXPECT_EQ(r["liveWorkspaceMutated"], false);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["scope"], "isolated temporary vault");
  EXPECT_EQ(r["temporaryWorkspaceRemovedOnExit"], true);
}

TEST(AgentSelfTest, TheMcpChecksFailWithTheirSentencesAndStillClearUp) {
  struct Case {
    const char* why;
    workspace::McpService mcp;
    std::string_view sentence;
  };
  workspace::McpService silent = self_test_mcp("velkin-workspace", 18);
  silent.handle_request = [](const Json&) -> std::optional<Json> { return std::nullopt; };
  const Case cases[] = {
      {"17 tools", self_test_mcp("velkin-workspace", 17), workspace::kSelfTestToolsFailed},
      {"another server", self_test_mcp("velkin", 26), workspace::kSelfTestInitializeFailed},
      {"no reply", silent, workspace::kSelfTestInitializeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing_support::TempDir parent;
    auto report = workspace::agent_self_test(c.mcp, {.temp_parent = parent.path()});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), c.sentence);
    EXPECT_TRUE(testing_support::tree_snapshot(parent.path()).empty());
  }
}

TEST(AgentSelfTest, NoTemporaryFolderNoTest) {
  testing_support::TempDir parent;
  auto report =
      workspace::agent_self_test(self_test_mcp("velkin-workspace", 18), {.temp_parent = parent / "missing"});
  EXPECT_EQ(report.error(), "create isolated self-test root: No such file or directory (os error 2)");
  EXPECT_EQ(workspace::agent_self_test(workspace::McpService{}).error(), workspace::kMcpServiceMissing);
}

TEST(AgentSelfTest, CommandLineRunsItInADevelopmentBuild) {
  testing_support::TempDir unused;
  workspace::CliContext context;
  context.development_build = true;
  context.environment.emplace();
  context.environment->corpus_root = unused.path().string();
  context.mcp = self_test_mcp("velkin-workspace", 26);
  for (const char* verb : {"self-test", "test"}) {
    auto report = workspace::run_cli(std::vector<std::string>{"agent", verb}, context);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ((*report)["metrics"]["passed"], 11);
  }
  // The user's vault named by the environment is never touched, and the
  // per-user temporary folder keeps no disposable vault.
  EXPECT_TRUE(testing_support::tree_snapshot(unused.path()).empty());
  auto temp = platform::user_temp_dir();
  ASSERT_TRUE(temp) << temp.error();
  for (const auto& entry : std::filesystem::directory_iterator(*temp)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(workspace::kSelfTestFolderPrefix)) << entry.path();
  }
}

}  // namespace
