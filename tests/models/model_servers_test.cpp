// What the application takes from the model servers' surroundings: the
// store's API key and the llama.cpp unit started on demand.
#include "models/model_servers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ModelServers, ApiKeyIsTheTrimmedFileOrNothing) {
  testing_support::TempDir home;
  testing_support::ScopedEnv env;
  env.set("HOME", home.path().string());
  EXPECT_EQ(models::api_key(), std::nullopt);
  home.write(".tavrin/ai/.api-key", " \n\t ");
  EXPECT_EQ(models::api_key(), std::nullopt);
  home.write(".tavrin/ai/.api-key", "  sk-abc\n");
  EXPECT_EQ(models::api_key(), "sk-abc");
  env.set("HOME", std::nullopt);
  EXPECT_EQ(models::api_key(), std::nullopt);
}

TEST(ModelServers, WakingTheLlamaCppUnitStartsItAndIgnoresTheOutcome) {
  testing_support::TempDir home;
  testing_support::ScopedEnv env;
  home.write("bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"$0.log\"\nexit 1\n");
  fs::permissions(home / "bin/systemctl", fs::perms::owner_all);
  env.set("PATH", (home / "bin").string());
  models::wake_llamacpp();
  EXPECT_EQ(home.read("bin/systemctl.log"), "--user start com.velkin.tavrin-llamacpp.service\n");
  env.set("PATH", (home / "nowhere").string());
  models::wake_llamacpp();  // no systemctl: nothing to do, nothing thrown
}

}  // namespace
