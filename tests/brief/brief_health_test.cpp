// The scheduler log's notices, the state file's health records and the
// brief's time stamps.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "brief/brief_health.h"
#include "brief/brief_routines.h"
#include "support/temp_dir.h"

namespace {

// Runs a table of single log lines through notices_from_log, then checks one notice in full. An
// empty kind marks a line that must give no notice, and its title is then not compared.
TEST(BriefHealth, NoticesFromLogLines) {
  brief::OrletConfig config = brief::default_config(true);
  // This blanks the label of the night routine. Its case below still expects a title starting with
  // Night, so a label of spaces must not end up in the title.
  config.routines[2].label = "   ";
  struct Case {
    std::string line;
    std::string title;  // empty: no notice
    std::string kind;
  };
  // The last three lines each break the expected shape in one place: a date with no time, a stamp
  // of bare digits, and no space after the closing bracket. The capital in "Failed hard" also
  // costs that line its notice, while "retry after run error" gives a warning although the word
  // error comes last.
  const Case cases[] = {
      {"2026-01-02T07:00:01.5Z [morning] start: slot 07:00", "Morning brief started", "running"},
      {"2026-01-02T07:00:01Z [watchlist-backfill] complete", "Watchlist backfill completed", "success"},
      {"2026-01-02T07:00:01Z [lunch] completed", "Lunch Pivot completed", "success"},
      {"2026-01-02T07:00:01Z [lunch] Failed hard", "", ""},
      {"2026-01-02T07:00:01Z [night] retry after run error", "Night needs attention", "warning"},
      {"2026-01-02T07:00:01Z [doctor] skipped: busy", "Health check was already running", "info"},
      {"2026-01-02T07:00:01Z [signal] exited with code 1", "Signal assistant restarted", "warning"},
      {"2026-01-02T07:00:01Z [signal-2] exited with code 1", "Signal 2 needs attention", ""},
      {"2026-01-02T07:00:01Z [signal] starting managed daemon now", "Signal assistant started", "success"},
      {"2026-01-02T07:00:01Z Velkin scheduler online (pid 4)", "Orlet is online", "success"},
      {"2026-01-02T07:00:01Z tick error: boom", "Orlet needs attention", "warning"},
      {"2026-01-02 [morning] start: x", "", ""},
      {"2026010207000100000000 [morning] start: x", "", ""},
      {"2026-01-02T07:00:01Z [morning]start: x", "", ""},
  };
  for (const Case& c : cases) {
    auto notices = brief::health::notices_from_log(c.line + "\n", config);
    if (c.kind.empty()) {
      EXPECT_TRUE(notices.empty()) << c.line;
      continue;
    }
    // The assertion ends the test here on a wrong count, because the next lines index the first
    // notice.
    ASSERT_EQ(notices.size(), 1u) << c.line;
    EXPECT_EQ(notices[0].title, c.title) << c.line;
    EXPECT_EQ(notices[0].kind, c.kind) << c.line;
  }
  auto first = brief::health::notices_from_log("2026-01-02T07:00:01.5Z [morning] start: slot 07:00\n", config);
  // The id is the line's own stamp, fraction included, then a colon and the notice's position in
  // the result, here 0.
  EXPECT_EQ(first[0].id, "2026-01-02T07:00:01.5Z:0");
  EXPECT_EQ(first[0].routine, "morning");
  EXPECT_EQ(brief::to_json(first[0]).dump(),
            R"({"id":"2026-01-02T07:00:01.5Z:0","at":"2026-01-02T07:00:01.5Z","routine":"morning","kind":"running","title":"Morning brief started","detail":"Orlet started this routine for the current vault."})");
}

TEST(BriefHealth, LogTailAndNoticeLimit) {
  testing_support::TempDir vault;
  brief::OrletConfig config = brief::default_config(true);
  std::string log;
  for (int i = 0; i < 100; ++i) log += "2026-01-02T07:00:" + std::to_string(10 + i % 50) + "Z [morning] complete\n";
  vault.write(std::string(brief::kSchedulerLogRel), log);
  auto notices = brief::health::scheduler_notices(vault.path(), config);
  ASSERT_EQ(notices.size(), brief::kMaxNotices);
  EXPECT_TRUE(notices[0].id.ends_with(":0"));
  EXPECT_TRUE(notices[47].id.ends_with(":47"));

  // 600,000 bytes whose last 512 KiB hold no line break: nothing.
  vault.write(std::string(brief::kSchedulerLogRel),
              "2026-01-02T07:00:01Z [morning] complete\n" + std::string(600'000, 'x'));
  // The good line is 40 bytes, so the file has 600,040. A tail of 524,288 bytes begins 75,752
  // bytes in, past that line, and holds nothing but x.
  EXPECT_TRUE(brief::health::scheduler_notices(vault.path(), config).empty());

  // The first, partial line of the tail is dropped.
  std::string big(600'000, 'y');
  // The leading newline ends the run of y, so the complete line after it survives when the partial
  // one is dropped.
  big += "\n2026-01-02T07:00:01Z [morning] complete\n";
  vault.write(std::string(brief::kSchedulerLogRel), big);
  EXPECT_EQ(brief::health::scheduler_notices(vault.path(), config).size(), 1u);
}

TEST(BriefHealth, AppendedEventsReadBack) {
  testing_support::TempDir vault;
  // These seconds since the epoch are 2026-01-02T07:00:00Z, the stamp and the day expected below.
  base::FakeClock clock(base::WallTime(std::chrono::seconds(1'767'337'200)));
  ASSERT_TRUE(brief::append_scheduler_event(vault.path(), "watchlist-backfill", "complete", clock));
  EXPECT_EQ(vault.read(std::string(brief::kSchedulerLogRel)), "2026-01-02T07:00:00Z [watchlist-backfill] complete\n");
  EXPECT_EQ(brief::now_date(clock), "2026-01-02");
  // Reading the line back ties the writer to the parser: a change to the line format on one side
  // alone fails here.
  auto notices = brief::health::scheduler_notices(vault.path(), brief::default_config(true));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Watchlist backfill completed");
}

TEST(BriefHealth, RoutineHealthFromState) {
  testing_support::TempDir vault;
  const std::string error(300, 'e');
  vault.write(std::string(brief::kSchedulerStateRel),
              R"({"jobs": {"morning": {"lastOk": "true", "lastError": ")" + error +
                  R"(", "lastSlot": "07:00", "extra": 1}, "lunch": 5, "stray": {"lastOk": true}}})");
  auto health = brief::health::routine_health(vault.path(), brief::default_config(true));
  // The job "stray" is no configured routine and is left out. Lunch stays, although its value is
  // the number 5, and shows just its id.
  ASSERT_EQ(health.size(), 2u);
  // The text "true" is not a boolean, so lastOk is dropped, as is the unknown key. The error of
  // 300 characters is cut to 240.
  EXPECT_EQ(brief::to_json(health[0]).dump(),
            R"({"id":"morning","lastSlot":"07:00","lastError":")" + error.substr(0, 240) + R"("})");
  EXPECT_EQ(brief::to_json(health[1]).dump(), R"({"id":"lunch"})");
  // Here jobs is an array instead of an object, which counts as no records and not as an error.
  vault.write(std::string(brief::kSchedulerStateRel), R"({"jobs": []})");
  EXPECT_TRUE(brief::health::routine_health(vault.path(), brief::default_config(true)).empty());
}

}  // namespace
