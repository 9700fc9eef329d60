// The headless command line in-process: dispatch, argument checks in order,
// the development-build gate, and the parts that need no vault store.
#include "workspace/cli.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "shell/headless_switch.h"
#include "support/temp_dir.h"
#include "workspace/cli_usage.h"

namespace {

using Args = std::vector<std::string>;

constexpr std::string_view kGate = "MCP and agent integrations are available only in development builds";

class Cli : public ::testing::Test {
 protected:
  Cli() {
    context_.development_build = false;
    context_.environment.emplace();
    context_.environment->corpus_root = vault_.path().string();
    context_.read_stdin = [] { return base::Result<std::string>("piped"); };
  }
  base::Result<base::Json> run(const Args& args) { return workspace::run_cli(args, context_); }
  std::string error_of(const Args& args) {
    auto result = run(args);
    return result ? "(success) " + result->dump() : result.error();
  }
  void without_configuration() { context_.environment = workspace::HeadlessEnvironment{}; }

  testing_support::TempDir vault_;
  workspace::CliContext context_;
};

TEST_F(Cli, HelpInEveryFormAnswersTheUsageObject) {
  base::Json expected{{"help", workspace::cli_usage()}};
  for (const Args& args : {Args{"help"}, Args{"-h"}, Args{"--help"}, Args{"help", "notes", "--bogus"}, Args{}}) {
    auto result = run(args);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, expected);
  }
}

TEST_F(Cli, UsageTextShape) {
  std::string_view usage = workspace::cli_usage();
  EXPECT_TRUE(usage.starts_with("Velkin headless workspace (JSON output)\n\nvelkin roots\n"));
  EXPECT_TRUE(usage.ends_with("serves the default workspace only."));
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 34);
  EXPECT_NE(usage.find("carry no deepLink \xE2\x80\x94 the open lane"), std::string_view::npos);
  EXPECT_NE(usage.find("velkin mcp                                                        # stdio MCP server\n"),
            std::string_view::npos);
}

TEST_F(Cli, EveryVerbOfTheSwitchIsKnown) {
  for (auto verb : shell::kHeadlessVerbs) {
    EXPECT_NE(error_of({std::string(verb)}).rfind("unknown command", 0), 0u) << verb;
  }
  EXPECT_EQ(error_of({"Notes"}), "unknown command: Notes");
}

TEST_F(Cli, IntegrationsAreGatedInARelease) {
  for (const Args& args : {Args{"mcp"}, Args{"mcp", "config"}, Args{"mcp", "--http", "127.0.0.1:43110", "--token", "T"},
                           Args{"agent"}, Args{"agent", "config"}, Args{"agent", "self-test"}, Args{"agent", "x"}}) {
    EXPECT_EQ(error_of(args), kGate) << testing::PrintToString(args);
  }
}

TEST_F(Cli, DevelopmentBuildRunsTheAgentSubVerbs) {
  context_.development_build = true;
  // A program assembled without the MCP layer says so for the verbs that
  // need it; the setup snippets need only the executable.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"agent"}, "the MCP tools are not part of this program"},
      {{"agent", "doctor"}, "the MCP tools are not part of this program"},
      {{"agent", "status"}, "the MCP tools are not part of this program"},
      {{"agent", "self-test"}, "the MCP tools are not part of this program"},
      {{"agent", "test"}, "the MCP tools are not part of this program"},
      {{"agent", "Doctor"}, "unknown agent command: Doctor"},
      {{"mcp", "config"}, "mcp is not available yet in this build"},
  };
  for (const auto& [args, sentence] : cases) EXPECT_EQ(error_of(args), sentence) << testing::PrintToString(args);
  for (const Args& args : {Args{"agent", "config"}, Args{"agent", "setup"}}) {
    auto config = run(args);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ((*config)["server"], "velkin-workspace");
  }
}

TEST_F(Cli, UnknownSubVerbsAreNamedAsTyped) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"notes", "--help"}, "unknown notes command: --help"},
      {{"notes", "List"}, "unknown notes command: List"},
      {{"folders", "delete"}, "unknown folders command: delete"},
      {{"main", ""}, "unknown main command: "},
      {{"views", "show"}, "unknown views command: show"},
      {{"boards", "remove"}, "unknown boards command: remove"},
  };
  for (const auto& [args, sentence] : cases) EXPECT_EQ(error_of(args), sentence);
}

TEST_F(Cli, VerbAloneRunsItsListing) {
  EXPECT_EQ(*run({"notes"}), *run({"notes", "list"}));
  EXPECT_EQ(*run({"folders"}), *run({"folders", "list"}));
  EXPECT_EQ(*run({"boards"}), base::Json::array());
  for (const char* verb : {"main", "views"}) {
    auto alone = run({verb});
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(*alone, *run({verb, "list"}));
  }
}

TEST_F(Cli, MissingPositionalArguments) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"rename"}, "rename needs the current note title or id"},
      {{"rename", "-old", "New"}, "rename needs the current note title or id"},
      {{"rename", "Old"}, "rename needs the new note title"},
      {{"notes", "search"}, "notes search needs a query"},
      {{"notes", "search", "-x"}, "notes search needs a query"},
      {{"notes", "query", "--limit", "3"}, "notes query needs an expression"},
      {{"notes", "read"}, "notes read needs an id"},
      {{"notes", "update"}, "notes update needs an id"},
      {{"notes", "patch"}, "notes patch needs an id"},
      {{"notes", "move", "--folder", "x"}, "notes move needs an id"},
      {{"main", "add"}, "main add needs an item id"},
      {{"main", "move"}, "main move needs an item id"},
      {{"main", "remove"}, "main remove needs an item id"},
      {{"views", "rename"}, "views rename needs the current name"},
      {{"views", "delete"}, "views delete needs a name"},
      {{"views", "assign"}, "views assign needs an item id"},
      {{"views", "unassign"}, "views unassign needs an item id"},
      {{"boards", "read"}, "boards read needs an id"},
      {{"boards", "update"}, "boards update needs an id"},
      {{"boards", "apply"}, "boards apply needs an id"},
      {{"open"}, "open needs an item id"},
      {{"open", "--kind", "board"}, "open needs an item id"},
  };
  for (const auto& [args, sentence] : cases) EXPECT_EQ(error_of(args), sentence) << testing::PrintToString(args);
}

TEST_F(Cli, EmptyPositionalIsAccepted) {
  auto hits = run({"notes", "search", ""});
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(*hits, base::Json::array());
}

TEST_F(Cli, RequiredOptionsInTheirOrder) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"notes", "create"}, "--title is required"},
      {{"notes", "create", "--body", "b", "--title"}, "--title is required"},
      {{"notes", "update", "ID"}, "--revision is required"},
      {{"notes", "patch", "ID", "--new", "n", "--revision", "r"}, "--old is required"},
      {{"notes", "patch", "ID", "--old", "o", "--revision", "r"}, "--new is required"},
      {{"notes", "patch", "ID", "--old", "o", "--new", "n"}, "--revision is required"},
      {{"notes", "move", "ID"}, "--folder is required"},
      {{"folders", "create", "--disk"}, "--name is required"},
      {{"main", "move", "ID"}, "--parent is required"},
      {{"main", "create-folder"}, "--name is required"},
      {{"views", "create"}, "--name is required"},
      {{"views", "rename", "Old"}, "--to is required"},
      {{"views", "assign", "ID"}, "--view is required"},
      {{"views", "create-folder", "--name", "n"}, "--view is required"},
      {{"views", "create-folder", "--view", "v"}, "--name is required"},
      {{"boards", "update", "ID"}, "--revision is required"},
      {{"boards", "apply", "ID", "--actions", "[]"}, "--revision is required"},
  };
  for (const auto& [args, sentence] : cases) EXPECT_EQ(error_of(args), sentence) << testing::PrintToString(args);
}

TEST_F(Cli, OptionValuesMayLookLikeOptions) {
  // --title takes "--body" as its value; --body as the last element is absent.
  auto created = run({"notes", "create", "--title", "--body"});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ((*created)["note"]["body"], "# --body\n");
}

TEST_F(Cli, RootSelection) {
  EXPECT_EQ(error_of({"notes", "list", "--root", "team"}), "unknown Velkin root: team");
  EXPECT_EQ(error_of({"boards", "create", "--root", "team"}), "unknown Velkin root: team");
  EXPECT_EQ(error_of({"folders", "create", "--disk", "--name", "n", "--root", "team"}), "unknown Velkin root: team");
  // Main, views and Main folders live in the root "default" whatever --root says.
  EXPECT_EQ(error_of({"main", "list", "--root", "team"}), "(success) {\"tree\":[],\"version\":1}");
  EXPECT_EQ(error_of({"views", "list", "--root", "team"}), "(success) {\"version\":1,\"views\":[]}");
  EXPECT_EQ(error_of({"folders", "create", "--name", "n", "--root", "team"}),
            "(success) {\"id\":\"main:n\",\"scope\":\"main\"}");
}

TEST_F(Cli, ConfigurationFailureOrder) {
  without_configuration();
  // Main and views read the configuration before looking at the sub-verb.
  EXPECT_EQ(error_of({"main", "bogus"}), "HOME is unavailable");
  EXPECT_EQ(error_of({"views", "rename"}), "HOME is unavailable");
  // Other verbs check their positionals first ...
  EXPECT_EQ(error_of({"notes", "search", "-q"}), "notes search needs a query");
  EXPECT_EQ(error_of({"notes", "bogus"}), "unknown notes command: bogus");
  // ... and open the root before parsing the limit.
  EXPECT_EQ(error_of({"notes", "list", "--limit", "x"}), "HOME is unavailable");
  EXPECT_EQ(error_of({"roots"}), "HOME is unavailable");
}

TEST_F(Cli, LimitIsParsedAfterTheRootOpens) {
  for (const Args& args : {Args{"notes", "list", "--limit", "5x"}, Args{"notes", "search", "q", "--limit", "-1"},
                           Args{"notes", "query", "a=b", "--limit", ""}, Args{"boards", "list", "--limit", "+"}}) {
    EXPECT_EQ(error_of(args), "--limit must be an integer") << testing::PrintToString(args);
  }
  EXPECT_TRUE(run({"notes", "list", "--limit", "+5"}));
  EXPECT_TRUE(run({"notes", "list", "--limit"}));
}

TEST_F(Cli, BodyIsReadBeforeTheRevisionIsRequired) {
  std::string missing = (vault_ / "none.md").string();
  EXPECT_EQ(error_of({"notes", "update", "ID", "--body-file", missing}),
            "read " + missing + ": No such file or directory (os error 2)");
  context_.read_stdin = [] { return base::Result<std::string>(base::fail("stream did not contain valid UTF-8")); };
  EXPECT_EQ(error_of({"boards", "update", "ID", "--stdin"}), "stream did not contain valid UTF-8");
  EXPECT_EQ(error_of({"notes", "create", "--title", "T", "--stdin"}), "stream did not contain valid UTF-8");
}

TEST_F(Cli, BoardActionsMustBeOneJsonArray) {
  const std::string prefix = "actions must be a JSON array: ";
  auto starts = [&](const Args& args) { return error_of(args).rfind(prefix, 0) == 0; };
  EXPECT_EQ(error_of({"boards", "apply", "ID", "--actions", "{\"op\":1}", "--revision", "r"}),
            prefix + "invalid type: object, expected an array");
  EXPECT_TRUE(starts({"boards", "apply", "ID", "--revision", "r"}));  // no source: the empty text
  EXPECT_TRUE(starts({"boards", "apply", "ID", "--actions", "[1] [2]", "--revision", "r"}));
  EXPECT_TRUE(starts({"boards", "apply", "ID", "--actions", "[1]x"}));
  // The array check comes before the revision is required.
  EXPECT_TRUE(starts({"boards", "apply", "ID", "--actions", "3"}));
  // A member named twice is refused: no reader may pick either copy.
  EXPECT_EQ(error_of({"boards", "apply", "ID", "--actions", " \n[{\"a\":1,\"a\":2}, [[]]]\t", "--revision", "r"}),
            prefix + "duplicate key \"a\"");
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_TRUE(starts({"boards", "apply", "ID", "--actions", deep, "--revision", "r"}));
}

TEST_F(Cli, RootsAndStatusListTheConfiguredRoots) {
  vault_.write("tavrin.json", "{}");
  base::Json expected{
      {"roots", base::Json::array({base::Json{
                    {"id", "default"}, {"isDefault", true}, {"isTavrin", true}, {"label", "Notes"}, {"readOnly", false}}})}};
  for (const char* verb : {"roots", "status"}) {
    auto result = run({verb, "--root", "elsewhere"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, expected);
  }
}

}  // namespace
