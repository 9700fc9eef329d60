// The velkin-dispatch developer tool, run as a program.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_child;

// Runs the dispatch program as a child process and checks its exit status and standard output. A
// command's reply is printed as one line of JSON with status 0, a command's failure as a JSON
// string with status 1, and a wrong invocation ends with status 2. Every run gets its own home and
// configuration folders under a temporary directory.
class VelkinDispatchTest : public ::testing::Test {
 protected:
  VelkinDispatchTest() { fs::create_directories(home_ / "Notes"); }

  testing_support::ChildResult run(std::vector<std::string> args, const std::string& input = {}) {
    std::vector<std::string> all = {"--home", home_.string(), "--config", (tmp_ / "config").string()};
    all.insert(all.end(), args.begin(), args.end());
    // HOME names a different folder from --home, so a reply showing home_ proves that the option
    // was used.
    return run_child(VELKIN_DISPATCH_BIN, all, {"HOME=" + (tmp_ / "elsewhere").string(), "PATH=/usr/bin:/bin"},
                     input);
  }

  testing_support::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
};

TEST_F(VelkinDispatchTest, RunsACommandWithArgumentsFromTheCommandLine) {
  auto result = run({"vault_browser_start", R"({"requireEmpty":false})"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  auto reply = nlohmann::ordered_json::parse(result.out);
  EXPECT_EQ(reply["homePath"], home_.string());
  EXPECT_EQ(reply["directories"], nlohmann::ordered_json::parse(R"([{"name":"Notes"}])"));
  EXPECT_EQ(result.out.back(), '\n');
}

TEST_F(VelkinDispatchTest, ReadsArgumentsFromStandardInput) {
  // A "-" in place of the arguments makes the program read them from standard input.
  auto result = run({"vault_browser_start", "-"}, R"({"requireEmpty": true})");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // The home folder contains Notes, so it cannot be selected when an empty folder is required.
  EXPECT_NE(result.out.find(R"("canSelect":false)"), std::string::npos);
}

TEST_F(VelkinDispatchTest, FailureSentenceIsPrintedAsJsonWithStatusOne) {
  auto result = run({"no_such_command"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "\"Command no_such_command not found\"\n");

  result = run({"vault_browser_start", "{}"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "\"invalid args `requireEmpty` for command `vault_browser_start`: command vault_browser_start missing "
            "required key requireEmpty\"\n");
}

TEST_F(VelkinDispatchTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(run({}).exit_status, 2);
  // The arguments must be a JSON object: a valid array is as much a usage error as the malformed
  // text below.
  EXPECT_EQ(run({"vault_browser_start", "[1]"}).exit_status, 2);
  EXPECT_EQ(run({"vault_browser_start", "{oops"}).exit_status, 2);
}

}  // namespace
