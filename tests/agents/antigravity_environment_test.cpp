// The Antigravity server's environment: which inherited names go, which five
// are set, and the owner-only profile folders made on the way.
#include "agents/antigravity_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

TEST(AntigravityEnvironmentTest, ClearedNamesByPrefixOrExactNameInAnyCase) {
  // A prefix includes its underscore and must start the name, so GEMINI alone and MY_GOOGLE_KEY
  // stay. BROWSER is matched whole, which keeps BROWSERS.
  const std::pair<const char*, bool> cases[] = {
      {"GEMINI_API_KEY", true}, {"google_cloud_project", true}, {"Agy_Token", true},
      {"ANTIGRAVITY_X", true},  {"BROWSER", true},              {"browser", true},
      {"GCLOUD_PROJECT", true}, {"PYTHONUNBUFFERED", true},     {"CLOUDSDK_CORE_PROJECT", true},
      {"GEMINI", false},        {"BROWSERS", false},            {"MY_GOOGLE_KEY", false},
      {"HOME", false},          {"PATH", false},
  };
  for (const auto& [name, cleared] : cases) EXPECT_EQ(agents::antigravity::is_cleared_env(name), cleared) << name;
  // The prefix fits, but the byte 0xFF can't occur in UTF-8, and such a name is left alone.
  EXPECT_FALSE(agents::antigravity::is_cleared_env("GEMINI_\xFF"));

  testing_support::ScopedEnv env;
  env.set("gemini_velkin_test", "1");
  env.set("VELKIN_KEEP_TEST", "1");
  auto names = agents::antigravity::inherited_env_to_clear();
  // Only membership is checked, since the process running the test may have inherited other names
  // that match.
  EXPECT_NE(std::ranges::find(names, "gemini_velkin_test"), names.end());
  EXPECT_EQ(std::ranges::find(names, "VELKIN_KEEP_TEST"), names.end());
}

TEST(AntigravityEnvironmentTest, LaneSetsFiveVariablesAndMakesOwnerOnlyFolders) {
  testing_support::TempDir dir;
  // None of the folders on this path exist yet, so the call has to create the parents as well as
  // the profile. The server file doesn't exist either: the lane is worked out from its path alone.
  auto profile = dir / "Application Support/com.velkin.app/antigravity-profile";
  auto server = dir / "runtime/current/agy_acp_server.par";
  auto lane = agents::antigravity::acp_lane(server, profile);
  ASSERT_TRUE(lane) << lane.error();
  // Comparing whole vectors fixes the order and rules out a sixth entry. The harness path is the
  // server's sibling: the server's file name is replaced by localharness_external in the same
  // folder.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"GEMINI_HOME", profile.string()},
      {"AGY_ACP_FORCE_FILE_STORAGE", "1"},
      {"PYTHONUNBUFFERED", "1"},
      {"BROWSER", "/usr/bin/true"},
      {"ANTIGRAVITY_HARNESS_PATH", (dir / "runtime/current/localharness_external").string()},
  };
  EXPECT_EQ(*lane, expected);
  // Both the profile and the folder inside it must be closed to group and others; checking only
  // the outer one would miss an inner folder made with the default mode.
  for (const auto& folder : {profile, profile / "antigravity-acp"}) {
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  // A file where the profile folder belongs: "create {}: {}".
  testing_support::write_file(dir / "blocked", "x");
  auto refused = agents::antigravity::acp_lane(server, dir / "blocked");
  ASSERT_FALSE(refused);
  // Only the start is compared, which leaves the reason after the colon open.
  EXPECT_TRUE(refused.error().starts_with("create " + (dir / "blocked").string() + ": ")) << refused.error();
}

}  // namespace
