// `antigravity_manage` through velkin-dispatch: the action words it takes,
// the refusals of anything else, and what each action answers on a build
// that pins no runtime for its platform.
#include <gtest/gtest.h>

#include "agents/antigravity_release.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class AntigravityManageTest : public ::testing::Test {
 protected:
  testing_support::ChildResult manage(const std::string& args) {
    return testing_support::run_child(
        VELKIN_DISPATCH_BIN,
        {"--home", (tmp_ / "home").string(), "--config", (tmp_ / "config").string(), "antigravity_manage", args},
        {"HOME=" + (tmp_ / "home").string(), "XDG_CONFIG_HOME=" + (tmp_ / "data").string(), "PATH=/usr/bin:/bin"});
  }

  fs::path data() const { return tmp_ / "data/com.velkin.app"; }

  testing_support::TempDir tmp_;
};

TEST_F(AntigravityManageTest, RefusesMissingMalformedAndUnknownActions) {
  const std::pair<const char*, const char*> unknown[] = {
      {R"({"action":"Remove"})", "\"unknown Antigravity action \\\"Remove\\\"\"\n"},
      {R"({"action":"remove "})", "\"unknown Antigravity action \\\"remove \\\"\"\n"},
      {R"({"action":""})", "\"unknown Antigravity action \\\"\\\"\"\n"},
  };
  for (const auto& [args, reply] : unknown) {
    auto result = manage(args);
    EXPECT_EQ(result.exit_status, 1) << args;
    EXPECT_EQ(result.out, reply) << args;
  }
  for (const char* args : {"{}", R"({"action":5})", R"({"action":null})"}) {
    auto result = manage(args);
    EXPECT_EQ(result.exit_status, 1) << args;
    EXPECT_NE(result.out.find("action"), std::string::npos) << args << ": " << result.out;
  }
}

TEST_F(AntigravityManageTest, EachActionAnswersTheStatusOrItsSentence) {
  // A Linux build pins no release (the vendor publishes none for it).
  if (!agents::antigravity::build_release_settings().archive_url.empty()) GTEST_SKIP() << "this build pins a release";
  testing_support::write_file_making_folders(data() / "antigravity-acp/current/agy_acp_server.par", "x");
  testing_support::write_file_making_folders(data() / "antigravity-acp/current/localharness_external", "x");
  testing_support::write_file_making_folders(data() / "antigravity-profile/antigravity-acp/acp_token.json", "{}");
  const std::string pinned = R"("latestVersion":"agy_acp_server_20260818_01_RC01")";

  auto status = manage(R"({"action":"status"})");
  EXPECT_EQ(status.exit_status, 0) << status.err;
  EXPECT_EQ(status.out, R"({"platformSupported":false,"installed":true,"version":null,)" + pinned +
                            R"(,"updateAvailable":true,"signedIn":true})" "\n");

  auto install = manage(R"({"action":"install"})");
  EXPECT_EQ(install.exit_status, 1);
  EXPECT_EQ(install.out, "\"No Antigravity runtime is published for this platform.\"\n");

  auto sign_out = manage(R"({"action":"sign_out"})");
  EXPECT_EQ(sign_out.exit_status, 0) << sign_out.err;
  EXPECT_NE(sign_out.out.find(R"("signedIn":false)"), std::string::npos) << sign_out.out;

  auto removed = manage(R"({"action":"remove"})");
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_NE(removed.out.find(R"("installed":false)"), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(data() / "antigravity-acp"));

  auto sign_in = manage(R"({"action":"sign_in"})");
  EXPECT_EQ(sign_in.exit_status, 1);
  EXPECT_EQ(sign_in.out, "\"Install the Antigravity runtime first.\"\n");
}

}  // namespace
