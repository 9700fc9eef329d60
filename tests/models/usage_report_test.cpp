// The usage report: ranges, buckets measured back from the reading time,
// de-duplication and sessions across files and sources, the source rows and
// their sentences, and the per-range cache on an injected clock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/rfc3339.h"
#include "models/usage_report.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Writes session logs into a temporary home, scans them and compares the buckets, model rows and
// source rows of the report. Most tests read at the fixed time kReportNow, which makes bucket
// edges and window limits exact to the millisecond. The last test goes through UsageReporter
// instead, with a fake clock and a home that it changes between calls, to show when a report is
// reused and when the files are scanned again.
constexpr std::uint64_t kReportHourMs = 3'600'000;
// 2025-06-02T10:17:30Z
constexpr std::uint64_t kReportNow = 1748859450000;

// A time that can't be formatted becomes empty text, so the missing result is not dereferenced.
std::string report_stamp(std::uint64_t ms) {
  auto text = base::format_rfc3339_utc_ms(static_cast<std::int64_t>(ms));
  return text ? *text : "";
}

// The request id is the same in every line, so the message id alone decides whether two responses
// are duplicates. Each response has 1 input token.
std::string claude_response(std::uint64_t at, std::string_view model, std::string_view session, std::string_view id,
                            int output = 10) {
  nlohmann::json line = {{"type", "assistant"}, {"timestamp", report_stamp(at)}, {"requestId", "r"},
                         {"message", {{"id", id}, {"model", model}, {"usage", {{"input_tokens", 1}, {"output_tokens", output}}}}}};
  // An empty session leaves the key out of the line altogether.
  if (!session.empty()) line["sessionId"] = session;
  // The line break lets tests join several responses into one log file with +.
  return line.dump() + "\n";
}

class UsageReportTest : public ::testing::Test {
 protected:
  // Claude comes first and Codex second, and the tests index r.sources in that order. The range
  // must be a name find_range knows, since its result is dereferenced directly.
  models::usage::ModelUsageReport report(std::string_view range = "24h", std::uint64_t now = kReportNow) {
    std::vector<models::usage::UsageSource> sources = {{"claude", home_ / ".claude/projects"},
                                               {"codex", home_ / ".codex/sessions"}};
    return models::usage::scan_sessions(sources, *models::usage::find_range(range), now, {&cache_, nullptr});
  }

  TempDir home_;
  // Lives as long as the test, so several scans in one test share it.
  models::usage::ParseCache cache_;
};

TEST_F(UsageReportTest, BucketsRunBackFromTheReadingTime) {
  const std::uint64_t since = kReportNow - 24 * kReportHourMs;  // 10:17:30 the day before
  // The window includes its start and excludes its end: the response at since counts, while those
  // at since - 1 and at kReportNow don't. That leaves m1, m2 and m3.
  home_.write(".claude/projects/p/a.jsonl",
              claude_response(since, "opus", "s1", "m1") + claude_response(since - 1, "opus", "s1", "m0") +
                  claude_response(since + kReportHourMs + 5, "opus", "s1", "m2") + claude_response(kReportNow - 1, "opus", "s2", "m3") +
                  claude_response(kReportNow, "opus", "s2", "m4"));
  models::usage::ModelUsageReport r = report();
  EXPECT_EQ(r.read_at_ms, kReportNow);
  EXPECT_EQ(r.until_ms, kReportNow);
  EXPECT_EQ(r.since_ms, since);
  EXPECT_EQ(r.bucket_ms, kReportHourMs);
  std::vector<std::uint64_t> starts;
  for (const auto& bucket : r.buckets) starts.push_back(bucket.bucket_start_ms);
  // Only buckets with responses are listed, here 3 of the possible 24. The response 1 ms before
  // the reading time falls into the last one, which starts 23 hours after since.
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{since, since + kReportHourMs, since + 23 * kReportHourMs}));
  ASSERT_EQ(r.models.size(), 1u);
  EXPECT_EQ(r.models[0].responses, 3u);
  EXPECT_EQ(r.total_sessions, 2u);

  // Early readings clamp the window's start at 0.
  models::usage::ModelUsageReport early = report("90d", 5000);
  // Ninety days back from 5000 ms would lie below zero, and unsigned arithmetic would wrap to a
  // time far in the future.
  EXPECT_EQ(early.since_ms, 0u);
  EXPECT_EQ(early.bucket_ms, 24 * kReportHourMs);
}

TEST_F(UsageReportTest, DuplicatesCountOnceAndSessionsAcrossModels) {
  // The second m1 has 99 output tokens, so adding up the copies or keeping the largest would show
  // in the opus total.
  home_.write(".claude/projects/p/a.jsonl", claude_response(kReportNow - 10, "opus", "s1", "m1", 10) +
                                                claude_response(kReportNow - 9, "opus", "s1", "m1", 99) +
                                                claude_response(kReportNow - 8, "haiku", "s1", "m2") +
                                                claude_response(kReportNow - 7, "haiku", "", "m3"));
  // Whichever file the walk meets first, its first copy of m1 is the one
  // with 10 output tokens.
  home_.write(".claude/projects/q/b.jsonl", claude_response(kReportNow - 6, "opus", "s1", "m1", 10));
  // Doubled braces are how fmt writes a literal brace; {0} is the one timestamp shared by the
  // three lines.
  home_.write(".codex/sessions/2025/x.jsonl",
              fmt::format(R"({{"timestamp":"{0}","type":"session_meta","payload":{{"id":"s1"}}}})"
                          "\n"
                          R"({{"timestamp":"{0}","type":"turn_context","payload":{{"model":"gpt-5"}}}})"
                          "\n"
                          R"({{"timestamp":"{0}","type":"event_msg","payload":{{"type":"token_count","info":)"
                          R"({{"last_token_usage":{{"input_tokens":100,"cached_input_tokens":30,"output_tokens":20,)"
                          R"("reasoning_output_tokens":50}}}}}}}})"
                          "\n",
                          report_stamp(kReportNow - 5)));
  models::usage::ModelUsageReport r = report();
  ASSERT_EQ(r.models.size(), 3u);
  // Sorted by provider, then model.
  EXPECT_EQ(r.models[0].model, "haiku");
  // The two haiku responses are m2 and m3; m3 has no session but still counts as a response.
  EXPECT_EQ(r.models[0].responses, 2u);
  EXPECT_EQ(r.models[0].sessions, 1u);  // the record without a session adds none
  EXPECT_EQ(r.models[1].model, "opus");
  EXPECT_EQ(r.models[1].responses, 1u);
  EXPECT_EQ(r.models[1].tokens.output, 10u);  // the first copy in scan order
  EXPECT_EQ(r.models[1].sessions, 1u);
  EXPECT_EQ(r.models[2].provider, "codex");
  // Uncached input is 100 - 30 = 70, and the reasoning count of 50 is held to the 20 output
  // tokens.
  EXPECT_EQ(r.models[2].tokens, (models::usage::ModelUsageTokens{70, 30, 0, 20, 20}));
  // claude:s1 and codex:s1 are two sessions; s1 with two models is one.
  EXPECT_EQ(r.total_sessions, 2u);
  // Both Claude files count as scanned, although the second one adds only a duplicate.
  EXPECT_EQ(r.sources[0], (models::usage::ModelUsageSource{"claude", "ok", 2, 0, 0, std::nullopt}));
  EXPECT_EQ(r.sources[1], (models::usage::ModelUsageSource{"codex", "ok", 1, 0, 0, std::nullopt}));
}

TEST_F(UsageReportTest, SourceRowsAndTheirSentences) {
  // Only Claude's folder is created. An empty folder is "ok" with 0 files, while an absent one is
  // "missing" and carries a sentence.
  std::filesystem::create_directories(home_ / ".claude/projects");
  models::usage::ModelUsageReport r = report();
  EXPECT_EQ(r.sources[0], (models::usage::ModelUsageSource{"claude", "ok", 0, 0, 0, std::nullopt}));
  EXPECT_EQ(r.sources[1], (models::usage::ModelUsageSource{"codex", "missing", 0, 0, 0,
                                                   "No local session history was found for this provider."}));
  struct Case {
    models::usage::SourceScanStats stats;
    std::string status;
    std::optional<std::string> message;
  };
  // Only one sentence is given when several things went wrong: the file limit comes before
  // unreadable files, and those before malformed records. Skipped files alone leave the source
  // "ok".
  const Case cases[] = {
      {{.skipped_files = 4}, "ok", std::nullopt},
      {{.malformed_records = 1}, "partial", "Some incomplete or malformed session records were skipped."},
      {{.malformed_records = 1, .unreadable = 1}, "partial", "Some changing or unreadable session files were skipped."},
      {{.unreadable = 1, .file_limit_reached = true}, "partial", "The safety file limit was reached; totals are partial."},
  };
  for (const Case& c : cases) {
    models::usage::ModelUsageSource row = models::usage::source_row("codex", c.stats);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.message, c.message);
  }
}

TEST_F(UsageReportTest, ReplyKeepsItsKeyOrder) {
  home_.write(".claude/projects/a.jsonl", claude_response(kReportNow - 1, "opus", "s1", "m1"));
  base::OrderedJson json = models::usage::to_json(report("7d"));
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The keys are compared as a list, so moving a field in to_json fails here even if its values
  // stay right.
  EXPECT_EQ(keys, (std::vector<std::string>{"range", "readAtMs", "sinceMs", "untilMs", "bucketMs", "totalSessions",
                                            "buckets", "models", "sources"}));
  // A 7d report has daily buckets. The response 1 ms before the reading time is in the seventh,
  // which starts at now - 7 days + 6 days, one day before now.
  EXPECT_EQ(json["buckets"][0].dump(),
            fmt::format(R"({{"bucketStartMs":{},"provider":"claude","model":"opus","tokens":{{"uncachedInputTokens":1,)"
                        R"("cachedInputTokens":0,"cacheCreationTokens":0,"outputTokens":10,"reasoningTokens":0}},)"
                        R"("responses":1,"sessions":1}})",
                        kReportNow - 7 * 24 * kReportHourMs + 6 * 24 * kReportHourMs));
  EXPECT_EQ(json["sources"][1].dump(),
            R"({"provider":"codex","status":"missing","scannedFiles":0,"skippedFiles":0,"malformedRecords":0,)"
            R"("message":"No local session history was found for this provider."})");
}

TEST(UsageReporter, RangesCacheAndHome) {
  TempDir home;
  // Near the real time: the log file's own modification time is now.
  auto start = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  std::uint64_t start_ms = static_cast<std::uint64_t>(start.time_since_epoch().count());
  home.write(".claude/projects/a.jsonl", claude_response(start_ms - 1000, "opus", "s1", "m1"));
  base::FakeClock clock(start);
  std::optional<std::string> home_value = home.path().string();
  models::usage::ParseCache cache;
  // The lambda captures home_value by reference, so every later change to the variable is what the
  // reporter sees on its next lookup.
  models::usage::UsageReporter reporter({&clock, [&] { return home_value; }, {&cache, nullptr}});

  // The range must match exactly: other case, surrounding spaces and unlisted lengths are all
  // refused.
  for (std::string_view bad : {"24H", " 24h", "1d", "12h", ""}) {
    auto refused = reporter.report(bad, false);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "model usage range must be one of 24h, 7d, 30d, or 90d");
  }

  auto first = reporter.report("7d", false);
  ASSERT_TRUE(first) << first.error();
  // One millisecond short of a minute, so the first report is still fresh.
  clock.advance(std::chrono::milliseconds(59'999));
  home_value.reset();  // a fresh cached report needs no home
  auto cached = reporter.report("7d", false);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *first);
  // Reports are cached per range. The 7d report can't answer for 30d, so a scan is needed and
  // fails without a home.
  auto other_range = reporter.report("30d", false);
  ASSERT_FALSE(other_range);
  EXPECT_EQ(other_range.error(), "the local account home could not be resolved");

  home_value = "";
  // An empty home counts as none. A forced refresh reports the failure and doesn't fall back on
  // the 7d report still in the cache.
  EXPECT_FALSE(reporter.report("7d", true));
  home_value = home.path().string();
  auto refreshed = reporter.report("7d", true);
  ASSERT_TRUE(refreshed);
  // The later reading time shows that the forced refresh scanned again, though the cached report
  // was still fresh.
  EXPECT_EQ(refreshed->read_at_ms, first->read_at_ms + 59'999);
  EXPECT_EQ(reporter.report("7d", false)->read_at_ms, refreshed->read_at_ms);  // replaced the cached one
  // At an age of exactly 60 s a report is no longer fresh, so the next call reads anew and its
  // time moves on by 60,000 ms.
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(reporter.report("7d", false)->read_at_ms, refreshed->read_at_ms + 60'000);
  // Both scans went through the same ParseCache, and the single response is still counted once.
  EXPECT_EQ(refreshed->models.at(0).responses, 1u);
}

}  // namespace
