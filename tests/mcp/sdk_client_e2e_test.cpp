// The real `velkin mcp` executable driven by the official TypeScript SDK's
// client (tests/mcp/client/client.mjs, installed into the build folder from
// the npm registry before the MCP tests run): the handshake, the tool list,
// reading tools against a small vault and the refusal of a secure note, all
// as the client sees them. Without node, npm or the registry the test skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "workspace/cli_context.h"

namespace {

using base::Json;
namespace fs = std::filesystem;

constexpr std::string_view kSdkPlanId = "01PLAN0000000000000000000A";
constexpr std::string_view kSdkSecureId = "01SECURE00000000000000000A";

// A private home with a vault of one readable and one secure note, and the
// environment that names it to velkin. VELKIN_TEST_DEVELOPMENT_BUILD=1 takes
// the development path of the test build's executable.
class McpSdkClient : public ::testing::Test {
 protected:
  McpSdkClient() {
    home_.write("Vault/Inbox/plan.md", std::string("---\nid: ") + std::string(kSdkPlanId) +
                                           "\n---\n# Plan\n\nmilk and honey\n");
    home_.write("Vault/Inbox/vault codes.md", std::string("---\nid: ") + std::string(kSdkSecureId) +
                                                  "\nsecure: true\n---\n# Vault codes\n\nhidden milk\n");
    const char* path = std::getenv("PATH");
    env_ = {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "VELKIN_CORPUS_ROOT=" + (home_ / "Vault").string(), std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  }

  testing_support::TempDir home_;
  std::vector<std::string> env_;
};

TEST_F(McpSdkClient, HandshakeToolsReadsAndRefusalAsTheClientSeesThem) {
  const std::string client_dir = VELKIN_MCP_CLIENT_DIR;
  if (!fs::exists(fs::path(client_dir) / "installed-lock.json")) {
    GTEST_SKIP() << "the MCP client SDK is not installed in " << client_dir
                 << " (npm or its registry was unreachable; see the mcp_client_install test)";
  }
  auto env = env_;
  env.push_back("VELKIN_TEST_DEVELOPMENT_BUILD=1");
  auto run = testing_support::run_child(VELKIN_NODE, {client_dir + "/client.mjs", VELKIN_BIN,
                                                      std::string(kSdkPlanId), std::string(kSdkSecureId)},
                                        env);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Json seen = Json::parse(run.out);

  EXPECT_EQ(seen.at("/server/name"_json_pointer), "velkin-workspace");
  EXPECT_TRUE(seen.at("capabilities").contains("tools")) << seen.at("capabilities");
  EXPECT_NE(seen.at("instructions").get<std::string>().find("Secure/locked content is refused"), std::string::npos);

  const auto names = seen.at("tools").get<std::vector<std::string>>();
  const std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(names.size(), 26u);
  EXPECT_EQ(unique.size(), 26u);
  EXPECT_TRUE(unique.contains("velkin_list") && unique.contains("velkin_read_note")) << seen.at("tools");

  // The listing carries the readable note and omits the secure one.
  const Json& list = seen.at("list");
  EXPECT_FALSE(list.value("isError", false)) << list;
  const Json& notes = list.at("/structuredContent/notes"_json_pointer);
  ASSERT_EQ(notes.size(), 1u) << list;
  EXPECT_EQ(notes[0].at("id"), kSdkPlanId);

  const Json& read = seen.at("read");
  EXPECT_FALSE(read.value("isError", false)) << read;
  EXPECT_NE(read.at("structuredContent").dump().find("milk and honey"), std::string::npos) << read;
  EXPECT_FALSE(read.at("/structuredContent/revision"_json_pointer).get<std::string>().empty()) << read;

  // The refusal reaches the client as a tool error with its sentence, and
  // nothing of the secure note's text.
  const Json& secure = seen.at("secure");
  EXPECT_TRUE(secure.value("isError", false)) << secure;
  EXPECT_EQ(secure.at("/content/0/text"_json_pointer),
            "Error: This note is secure and can never be sent to a remote model.");
  EXPECT_EQ(secure.dump().find("hidden milk"), std::string::npos) << secure;
}

// The test switch takes exactly "1"; anything else leaves the build's own
// answer, which for a release build is the gate sentence.
TEST_F(McpSdkClient, TheTestSwitchTakesOnlyOne) {
  if (workspace::kDevelopmentBuild) GTEST_SKIP() << "a development build serves MCP without the switch";
  for (const std::string value : {"0", "true", "yes", " 1", ""}) {
    auto env = env_;
    env.push_back("VELKIN_TEST_DEVELOPMENT_BUILD=" + value);
    auto run = testing_support::run_child(VELKIN_BIN, {"mcp"}, env, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(run.exit_status, 1) << value;
    EXPECT_EQ(run.out, "") << value;
    EXPECT_EQ(run.err,
              "{\"error\":\"MCP and agent integrations are available only in development builds\",\"ok\":false}\n")
        << value;
  }
}

}  // namespace
