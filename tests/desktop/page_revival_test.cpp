/*
 * Feeds made-up crash times to the limiter that decides whether a page is reloaded after its
 * process ended, and compares its answers in order, with no real waiting.
 */
#include "desktop/page_revival.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(PageRevival, ReloadsAFewTimesThenWaitsOutTheSpan) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> ends;  // when the process ended, from the start
    std::vector<bool> reloaded;
  };
  // Three reloads fit into sixty seconds. In the refusals case only the reload at 2s still counts
  // at 61s; had the refused 30s and 59s counted too, 61s would be refused.
  const std::vector<Case> cases = {
      {"a single crash", {0s}, {true}},
      {"three quick crashes are all revived", {0s, 1s, 2s}, {true, true, true}},
      {"the fourth within the span is not", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"one older than the span no longer counts", {0s, 1s, 2s, 60s}, {true, true, true, true}},
      {"refusals do not extend the wait", {0s, 1s, 2s, 30s, 59s, 61s}, {true, true, true, false, false, true}},
      {"crashes far apart never run out", {0s, 100s, 200s, 300s, 400s}, {true, true, true, true, true}},
  };
  const base::SteadyTime start{std::chrono::hours(5)};
  for (const Case& c : cases) {
    // Each case needs a fresh object, since earlier reloads are remembered between calls.
    desktop::PageRevival revival;
    std::vector<bool> got;
    for (auto at : c.ends) got.push_back(revival.allow(start + at));
    EXPECT_EQ(got, c.reloaded) << c.what;
  }
}

}  // namespace
