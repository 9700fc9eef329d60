// The on-device model commands, run through velkin-dispatch.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class ModelsDispatchTest : public ::testing::Test {
 protected:
  testing_support::ChildResult run(std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", (tmp_ / "home").string(), "--config", (tmp_ / "config").string()};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::run_child(VELKIN_DISPATCH_BIN, all, {"PATH=/usr/bin:/bin"});
  }
  testing_support::TempDir tmp_;
};

TEST_F(ModelsDispatchTest, QueueCommandsAnswerAndPublishToBothWindows) {
  auto status = run({"local_queue_status"});
  EXPECT_EQ(status.exit_status, 0) << status.err;
  EXPECT_EQ(status.out, "{\"waiting\":[],\"running\":[]}\n");

  auto cancel = run({"local_queue_cancel", R"({"requestId":"r1"})"});
  EXPECT_EQ(cancel.exit_status, 0) << cancel.err;
  EXPECT_EQ(cancel.out, "null\n");
  EXPECT_EQ(cancel.err,
            "event main velkin:local-queue {\"waiting\":[],\"running\":[]}\n"
            "event chat velkin:local-queue {\"waiting\":[],\"running\":[]}\n");

  auto prioritize = run({"local_queue_prioritize", R"({"requestId":"r1"})"});
  EXPECT_EQ(prioritize.exit_status, 1);
  EXPECT_EQ(prioritize.out, "\"that message isn't waiting for compute anymore.\"\n");
  EXPECT_EQ(prioritize.err, "");
}

TEST_F(ModelsDispatchTest, ModelStoreCommandsAndTheProfile) {
  fs::create_directories(tmp_ / "home");
  auto profile = run({"system_profile"});
  ASSERT_EQ(profile.exit_status, 0) << profile.out << profile.err;
  auto reply = nlohmann::ordered_json::parse(profile.out);
  std::vector<std::string> keys;
  for (auto& [key, value] : reply.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"chip", "ramGb", "cpuCores", "freeDiskGb"}));
  EXPECT_EQ(reply["freeDiskGb"], 0.0);  // no model store on this home

  EXPECT_EQ(run({"local_model_default"}).out, "null\n");
  EXPECT_EQ(run({"local_model_install_cancel", R"({"requestId":"x"})"}).out, "null\n");
  EXPECT_EQ(run({"local_model_install_progress", R"({"name":"m"})"}).out, "{\"bytes\":0,\"done\":false}\n");
  EXPECT_EQ(run({"local_model_install", R"({"requestId":"x","repo":"o/n","name":"m","approxMb":null})"}).out,
            "\"the tavrin-ai MLX venv isn't set up (no hf CLI) — can't download.\"\n");
  EXPECT_EQ(run({"local_model_uninstall", R"({"id":"../m"})"}).out, "\"unsafe model name: ../m\"\n");
  auto missing = run({"local_model_set_default", R"({"id":"m"})"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_TRUE(missing.out.starts_with("\"can't read the tavrin-ai registry: ")) << missing.out;
}

}  // namespace
