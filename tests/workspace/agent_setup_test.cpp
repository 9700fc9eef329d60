// Agent setup: the configuration snippets word for word, path quoting for
// the shell and for TOML, the tool-name check, and the read-only boundary
// report on small fixture vaults.
#include "base/json.h"
#include "workspace/agent_setup.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "workspace/cli.h"

namespace {

namespace fs = std::filesystem;
using base::Json;

Json setup_tool(std::string_view name) { return Json{{"name", name}, {"inputSchema", Json::object()}}; }

// A catalogue of `count` uniquely named tools holding the four the doctor
// requires.
Json setup_catalogue(std::size_t count) {
  Json tools = Json::array();
  for (const char* name : {"velkin_read_note", "velkin_query", "velkin_metrics", "velkin_apply_board"}) {
    tools.push_back(setup_tool(name));
  }
  for (std::size_t i = tools.size(); i < count; ++i) tools.push_back(setup_tool("velkin_extra_" + std::to_string(i)));
  return tools;
}

workspace::McpService setup_mcp(Json tools) {
  workspace::McpService mcp;
  mcp.tool_catalogue = [tools] { return tools; };
  mcp.safety_contract = [] { return Json{{"limits", {{"boardActions", 500}}}}; };
  mcp.handle_request = [](const Json&) -> std::optional<Json> { return std::nullopt; };
  return mcp;
}

TEST(AgentSetupSnippets, ExactTextForAPlainPath) {
  const Json expected = Json::parse(R"({
    "args": ["mcp"],
    "boundary": "Velkin prints setup instructions but never edits Claude or Codex global configuration itself. Use the installed app binary, not a temporary target/debug build.",
    "claudeCode": "claude mcp add --transport stdio --scope user velkin-workspace -- '/opt/velkin/bin/velkin' mcp",
    "codex": "codex mcp add velkin-workspace -- '/opt/velkin/bin/velkin' mcp",
    "codexToml": "[mcp_servers.velkin-workspace]\ncommand = \"/opt/velkin/bin/velkin\"\nargs = [\"mcp\"]\ndefault_tools_approval_mode = \"writes\"",
    "command": "/opt/velkin/bin/velkin",
    "remoteHttp": {
      "authorization": "Bearer <client token returned only when Settings creates the pairing>",
      "grokBot": "Tell Grok Bot to add the MCP URL, then provide the static Authorization bearer header. Velkin must be open and explicitly connected for this app session.",
      "mcpUrl": "https://your-velkin-relay.example/mcp",
      "transport": "streamable-http"
    },
    "server": "velkin-workspace",
    "transport": "stdio",
    "verify": {
      "claude": "claude mcp get velkin-workspace",
      "codex": "codex mcp get velkin-workspace",
      "isolatedSelfTest": "'/opt/velkin/bin/velkin' agent self-test",
      "velkin": "'/opt/velkin/bin/velkin' agent doctor"
    }
  })");
  EXPECT_EQ(workspace::agent_config_for("/opt/velkin/bin/velkin"), expected);
}

TEST(AgentSetupSnippets, AnApostropheIsQuotedForTheShellAndKeptForToml) {
  const Json config = workspace::agent_config_for("/home/o'brien/Velkin's/velkin");
  const std::string quoted = R"('/home/o'\''brien/Velkin'\''s/velkin')";
  EXPECT_EQ(config["claudeCode"], "claude mcp add --transport stdio --scope user velkin-workspace -- " + quoted + " mcp");
  EXPECT_EQ(config["codex"], "codex mcp add velkin-workspace -- " + quoted + " mcp");
  EXPECT_EQ(config["verify"]["velkin"], quoted + " agent doctor");
  EXPECT_EQ(config["verify"]["isolatedSelfTest"], quoted + " agent self-test");
  EXPECT_EQ(config["command"], "/home/o'brien/Velkin's/velkin");
  EXPECT_NE(config["codexToml"].get<std::string>().find("command = \"/home/o'brien/Velkin's/velkin\"\n"),
            std::string::npos);
}

TEST(AgentSetupSnippets, TomlStringsAreValidTomlForEveryCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},  // TOML has no \0
      {"esc\x1b" "del\x7f", R"("esc\u001bdel\u007f")"},
      {"c1\xC2\x85", R"("c1\u0085")"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},  // not UTF-8: U+FFFD
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(workspace::toml_basic_string(text), expected) << text;
  EXPECT_EQ(workspace::shell_quote(""), "''");
  EXPECT_EQ(workspace::shell_quote("'"), R"(''\''')");
  EXPECT_EQ(workspace::shell_quote("$(rm -rf ~) `x` \"y\""), "'$(rm -rf ~) `x` \"y\"'");
}

TEST(AgentSetupSnippets, ToolNamesMustBeUniqueAndHoldTheFourRequired) {
  Json duplicate = setup_catalogue(26);
  duplicate.push_back(setup_tool("velkin_query"));
  Json without_metrics = setup_catalogue(26);
  without_metrics.erase(2);
  Json nameless = setup_catalogue(26);
  nameless.push_back(Json{{"name", 5}});
  const std::vector<std::pair<Json, bool>> cases = {
      {setup_catalogue(26), true},    {setup_catalogue(4), true}, {duplicate, false},
      {without_metrics, false}, {nameless, false},          {Json::object(), false},
  };
  for (const auto& [tools, ok] : cases) EXPECT_EQ(workspace::tool_schemas_unique_and_complete(tools), ok) << tools;
}

// One vault fixture per case, reported by the doctor.
struct DoctorCase {
  const char* name;
  const char* marker;  // tavrin.json, none when null
  bool configured_read_only;
  bool is_tavrin;
};

TEST(AgentDoctor, ReportsEachFixtureReadOnlyAndWritesNothing) {
  const DoctorCase cases[] = {
      {"contract vault", R"({"id":"qv_home","contract":"3.4","apps":{}})", false, true},
      {"read-only contract vault", R"({"id":"qv_home","contract":"3.4","apps":{}})", true, true},
      {"marker without the contract prefix", R"({"id":"home","contract":"3.4","apps":{}})", false, false},
      {"plain folder", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir home;
    if (c.marker) home.write("vault/tavrin.json", c.marker);
    home.write("vault/wiki/_inbox/one.md", "# One\n\nbody\n");
    home.write("vault/wiki/two.md", "# Two\n");
    home.write("bin/velkin", "#!/bin/sh\n");
    const auto before = testing_support::tree_snapshot(home.path());

    workspace::HeadlessRoot root{.id = "default", .label = "Notes", .path = home / "vault",
                                 .read_only = c.configured_read_only, .is_default = true};
    workspace::HeadlessEnvironment env;
    env.corpus_root = root.path.string();
    auto report = workspace::boundary_report(root, env, setup_mcp(setup_catalogue(26)),
                                             base::Result<fs::path>(home / "bin/velkin"));
    ASSERT_TRUE(report) << report.error();

    EXPECT_EQ(testing_support::tree_snapshot(home.path()), before);
    const Json& r = *report;
    EXPECT_EQ(r["root"], (Json{{"configuredReadOnly", c.configured_read_only},
                               {"id", "default"},
                               {"isTavrin", c.is_tavrin},
                               {"label", "Notes"},
                               {"path", (home / "vault").string()}}));
    EXPECT_EQ(r["checks"], Json::parse(R"([
      {"name": "registered root", "ok": true}, {"name": "read-only open", "ok": true},
      {"name": "agent-visible metrics", "ok": true}, {"name": "executable available", "ok": true},
      {"name": "MCP tool schemas unique and complete", "ok": true}])"));
    EXPECT_EQ(r["metrics"]["visibleNotes"], 2);
    EXPECT_EQ(r["toolCount"], 26);
    EXPECT_EQ(r["policy"], (Json{{"limits", {{"boardActions", 500}}}}));
    EXPECT_EQ(r["configuration"], workspace::agent_config_for(home / "bin/velkin"));
    EXPECT_EQ(r["mode"], "read-only diagnostics");
    EXPECT_EQ(r["liveWorkspaceMutated"], false);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["next"], "Run `velkin agent self-test` for behavioral proof in a disposable vault.");
  }
}

TEST(AgentDoctor, FailingChecksStayInsideASuccessfulReport) {
  testing_support::TempDir home;
  home.write("vault/note.md", "# Note\n");
  workspace::HeadlessRoot root{.id = "default", .label = "Notes", .path = home / "vault", .is_default = true};
  Json duplicate = setup_catalogue(18);
  duplicate.push_back(setup_tool("velkin_metrics"));
  // The executable's folder, not a regular file.
  auto report = workspace::boundary_report(root, {}, setup_mcp(duplicate), base::Result<fs::path>(home.path()));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["ok"], true);
  EXPECT_EQ((*report)["checks"][3], (Json{{"name", "executable available"}, {"ok", false}}));
  EXPECT_EQ((*report)["checks"][4], (Json{{"name", "MCP tool schemas unique and complete"}, {"ok", false}}));
  EXPECT_EQ((*report)["toolCount"], 19);
}

TEST(AgentDoctor, FailuresAreSentences) {
  testing_support::TempDir home;
  home.write("vault/note.md", "# Note\n");
  workspace::HeadlessRoot missing{.id = "default", .label = "Notes", .path = home / "gone", .is_default = true};
  auto mcp = setup_mcp(setup_catalogue(26));
  const base::Result<fs::path> exe(home / "vault/note.md");
  EXPECT_EQ(workspace::boundary_report(missing, {}, mcp, exe).error(),
            "Velkin root is unavailable: " + (home / "gone").string());
  workspace::HeadlessRoot present = missing;
  present.path = home / "vault";
  EXPECT_EQ(workspace::boundary_report(present, {}, mcp, base::fail("No such file or directory")).error(),
            "No such file or directory");
  EXPECT_EQ(workspace::boundary_report(present, {}, workspace::McpService{}, exe).error(),
            workspace::kMcpServiceMissing);
}

TEST(AgentDoctor, CommandLineChoosesTheRootAndPrintsTheSnippets) {
  testing_support::TempDir home;
  home.write("vault/note.md", "# Note\n");
  home.write("config/corpus.json", "");  // not consulted: VELKIN_CORPUS_ROOT wins
  workspace::CliContext context;
  context.development_build = true;
  context.environment.emplace();
  context.environment->corpus_root = (home / "vault").string();
  context.mcp = setup_mcp(setup_catalogue(26));
  context.executable = [] { return base::Result<fs::path>("/usr/bin/velkin"); };
  using Args = std::vector<std::string>;

  for (const Args& args : {Args{"agent"}, Args{"agent", "doctor"}, Args{"agent", "status", "--root", "default"}}) {
    auto report = workspace::run_cli(args, context);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ((*report)["root"]["id"], "default");
  }
  EXPECT_EQ(workspace::run_cli(Args{"agent", "doctor", "--root", "work"}, context).error(), "unknown Velkin root: work");
  for (const Args& args : {Args{"agent", "config"}, Args{"agent", "setup"}}) {
    auto config = workspace::run_cli(args, context);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(*config, workspace::agent_config_for("/usr/bin/velkin"));
  }
  context.executable = [] { return base::Result<fs::path>(base::fail("Permission denied")); };
  EXPECT_EQ(workspace::run_cli(Args{"agent", "config"}, context).error(), "Permission denied");
}

}  // namespace
