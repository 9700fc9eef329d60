// `model_usage` through velkin-dispatch over a private home's session logs:
// the report in its key order, and the refusals of the range and of bad
// arguments.
#include <gtest/gtest.h>

#include <chrono>

#include "base/json.h"
#include "base/rfc3339.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

class ModelUsageCommandTest : public ::testing::Test {
 protected:
  testing_support::ChildResult dispatch(const std::string& args) {
    return testing_support::run_child(
        VELKIN_DISPATCH_BIN,
        {"--home", home_.string(), "--config", (tmp_ / "config").string(), "model_usage", args},
        {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"});
  }

  testing_support::TempDir tmp_;
  std::filesystem::path home_ = tmp_ / "home";
};

TEST_F(ModelUsageCommandTest, ReportsTheCodexLogsInTheReportsKeyOrder) {
  auto at = base::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                         std::chrono::system_clock::now() - std::chrono::minutes(3)))
                .value();
  tmp_.write("home/.codex/sessions/2026/01/01/rollout-1.jsonl",
             R"({"timestamp":")" + at + R"(","type":"session_meta","payload":{"id":"s1"}})" "\n"
             R"({"timestamp":")" + at + R"(","type":"turn_context","payload":{"model":"gpt-5"}})" "\n"
             R"({"timestamp":")" + at + R"(","type":"event_msg","payload":{"type":"token_count","info":)"
             R"({"last_token_usage":{"input_tokens":100,"cached_input_tokens":30,"output_tokens":20,)"
             R"("reasoning_output_tokens":50}}}})" "\n"
             R"({"type":"turn_context","payload":)" "\n");
  auto reply = dispatch(R"({"range":"24h","refresh":null})");
  ASSERT_EQ(reply.exit_status, 0) << reply.out << reply.err;
  auto report = nlohmann::ordered_json::parse(reply.out);
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"range", "readAtMs", "sinceMs", "untilMs", "bucketMs", "totalSessions",
                                            "buckets", "models", "sources"}));
  EXPECT_EQ(report["totalSessions"], 1);
  EXPECT_EQ(report["models"].dump(),
            R"([{"provider":"codex","model":"gpt-5","tokens":{"uncachedInputTokens":70,"cachedInputTokens":30,)"
            R"("cacheCreationTokens":0,"outputTokens":20,"reasoningTokens":20},"responses":1,"sessions":1}])");
  EXPECT_EQ(report["sources"][0]["status"], "missing");
  EXPECT_EQ(report["sources"][1].dump(),
            R"({"provider":"codex","status":"partial","scannedFiles":1,"skippedFiles":0,"malformedRecords":1,)"
            R"("message":"Some incomplete or malformed session records were skipped."})");
}

TEST_F(ModelUsageCommandTest, RefusesBadRangesAndArguments) {
  auto bad = dispatch(R"({"range":"7D"})");
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.out, "\"model usage range must be one of 24h, 7d, 30d, or 90d\"\n");
  for (std::string args : {R"({})", R"({"range":7})", R"({"range":"7d","refresh":"yes"})"}) {
    EXPECT_EQ(dispatch(args).exit_status, 1) << args;
  }
}

}  // namespace
