// `cli_detect` through velkin-dispatch, with a fake agent program in a
// private home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class CliDetectTest : public ::testing::Test {
 protected:
  testing_support::ChildResult detect(const std::string& args) {
    return testing_support::run_child(VELKIN_DISPATCH_BIN, {"--config", (tmp_ / "config").string(), "cli_detect", args},
                                      {"HOME=" + tmp_.path().string(), "PATH=/usr/bin:/bin"});
  }
  testing_support::TempDir tmp_;
};

TEST_F(CliDetectTest, RepliesWithTheDetectionRecord) {
  fs::path codex = tmp_.write(".local/bin/codex",
                              "#!/bin/sh\n"
                              "[ \"$1\" = --version ] && { echo 'codex-cli 0.77.0'; exit 0; }\n"
                              "[ \"$1 $2\" = 'login status' ] && exit 1\n"
                              "exit 5\n");
  ::chmod(codex.c_str(), 0755);
  auto found = detect(R"({"provider":"codex"})");
  EXPECT_EQ(found.exit_status, 0) << found.err;
  EXPECT_EQ(found.out, "{\"installed\":true,\"version\":\"codex-cli 0.77.0\",\"authenticated\":false}\n");

  auto missing = detect(R"({"provider":"claude"})");
  EXPECT_EQ(missing.out, "{\"installed\":false,\"version\":null,\"authenticated\":false}\n");
}

TEST_F(CliDetectTest, RefusesAnUnknownProvider) {
  auto refused = detect(R"({"provider":"Codex"})");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "\"unknown provider \\\"Codex\\\"\"\n");
  EXPECT_EQ(detect("{}").exit_status, 1);
}

}  // namespace
