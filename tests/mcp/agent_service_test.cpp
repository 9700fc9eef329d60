// The agent doctor and self-test with the real MCP layer handed down: the
// catalogue passes the doctor's name check and the handler passes the
// self-test's protocol check.
#include "mcp/agent_service.h"
#include "mcp/tool_catalogue.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "workspace/agent_self_test.h"
#include "workspace/agent_setup.h"
#include "workspace/cli.h"

namespace {

TEST(AgentService, TheSelfTestPassesAgainstTheRealHandler) {
  testing_support::TempDir parent;
  // The self-test is told to work below this empty folder, so the last check can see whether it
  // left anything behind.
  auto report = workspace::agent_self_test(mcp::mcp_service(), {.temp_parent = parent.path()});
  ASSERT_TRUE(report) << report.error();
  // A fixed count: adding or dropping a self-test check means changing this number.
  EXPECT_EQ((*report)["metrics"]["passed"], 11);
  EXPECT_EQ((*report)["checks"].back(), "initialize the MCP protocol and discover tools");
  EXPECT_TRUE(testing_support::tree_snapshot(parent.path()).empty());
}

TEST(AgentService, TheDoctorCountsTheRealCatalogueAndShowsItsContract) {
  testing_support::TempDir home;
  home.write("vault/tavrin.json", R"({"id":"qv_home","contract":"3.4","apps":{}})");
  home.write("vault/wiki/one.md", "# One\n");
  workspace::CliContext context;
  context.development_build = true;
  // The environment is optional and has to be created before its root can be set.
  context.environment.emplace();
  context.environment->corpus_root = (home / "vault").string();
  context.mcp = mcp::mcp_service();
  auto report = workspace::run_cli(std::vector<std::string>{"agent", "doctor"}, context);
  ASSERT_TRUE(report) << report.error();
  // Written out instead of taken from the catalogue, so a tool that gets lost on the way is
  // noticed.
  EXPECT_EQ((*report)["toolCount"], 26);
  // The index fixes the check's place as well: it is the fifth in the doctor's report.
  EXPECT_EQ((*report)["checks"][4], (base::Json{{"name", "MCP tool schemas unique and complete"}, {"ok", true}}));
  EXPECT_EQ((*report)["policy"], mcp::safety_contract());
  EXPECT_EQ((*report)["root"]["isTavrin"], true);
}

}  // namespace
