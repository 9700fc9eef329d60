// The velkin executable as scripts see it: exit statuses and the bytes on
// each stream.
#include <gtest/gtest.h>

#include "base/json.h"
#include "shell/process_entry.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "workspace/cli_context.h"
#include "workspace/cli_usage.h"

namespace {

using testing_support::ChildResult;

class VelkinProcess : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args) {
    return testing_support::run_child(VELKIN_BIN, args,
                                      {"HOME=" + home_.path().string(),
                                       "XDG_CONFIG_HOME=" + (home_ / "config").string(), "PATH=/usr/bin:/bin"});
  }
  testing_support::TempDir home_;
};

TEST_F(VelkinProcess, AnythingButAVerbStartsTheDesktopApplication) {
  // Without a display the desktop cannot start: a fatal start, one line.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"Notes", "list"}, {"--root", "X", "notes", "list"}, {"--version"}}) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, shell::kFatalStartStatus);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("velkin: cannot open the display"), std::string::npos) << result.err;
  }
}

TEST_F(VelkinProcess, HelpInEveryFormPrintsTheUsage) {
  std::string expected = base::pretty(base::Json{{"help", workspace::cli_usage()}}) + "\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{"help"}, {"-h"}, {"--help"}, {"help", "notes", "-x"}}) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(VelkinProcess, NonUtf8ArgumentEndsWith101BeforeAnythingStarts) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"notes", "read", "\xff\xfe"}, {"help", "\xc3"}, {"\x80"}}) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, shell::kFatalStartStatus);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("not valid UTF-8"), std::string::npos) << result.err;
  }
}

TEST_F(VelkinProcess, FailureIsTheErrorObjectOnStandardError) {
  ChildResult result = run({"notes", "search", "-x"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "{\"error\":\"notes search needs a query\",\"ok\":false}\n");
}

TEST_F(VelkinProcess, IntegrationsAnswerTheGateSentenceInARelease) {
  if (workspace::kDevelopmentBuild) GTEST_SKIP() << "a development build runs these";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"mcp"}, {"mcp", "config"}, {"mcp", "--http", "127.0.0.1:43110", "--token", "T"}, {"agent"},
           {"agent", "config"}, {"agent", "nonsense"}}) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "{\"error\":\"MCP and agent integrations are available only in development builds\",\"ok\":false}\n");
  }
}

TEST(CollectArguments, NamesTheFirstBadArgument) {
  char a0[] = "velkin", a1[] = "notes", a2[] = "\xff";
  char* argv[] = {a0, a1, a2, nullptr};
  auto args = shell::collect_arguments(3, argv);
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(), "argument 2 is not valid UTF-8");
  auto good = shell::collect_arguments(2, argv);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<std::string>{"velkin", "notes"}));
}

}  // namespace
