// Model discovery's cache over a scripted fetch and a fake clock: the
// freshness window, the error window, the earlier good list that hides a
// failure, and calls that queue behind a running fetch.
#include "agents/model_discovery.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using agents::catalog::DiscoveredModel;
using ModelList = std::vector<DiscoveredModel>;

// Sets just enough for a list entry. The tests give each scripted list its own id, so the id that
// comes back tells which fetch produced the answer.
DiscoveredModel listed_model(std::string id) {
  DiscoveredModel model;
  model.id = std::move(id);
  model.label = "Label";
  return model;
}

// Answers the queued outcomes in order and counts the fetches.
class DiscoveryScript {
 public:
  // Outcomes must be queued before the discover() call that will use them, because fetch() does
  // not wait for one.
  void then(base::Result<ModelList> outcome) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(outcome));
  }
  base::Result<ModelList> fetch(std::string_view provider) {
    std::lock_guard lock(mutex_);
    ++fetches;
    providers.emplace_back(provider);
    // A fetch too many gets a failure and not a crash. The cache may hide that failure behind an
    // earlier list, so tests also compare the fetch count.
    if (outcomes_.empty()) return base::fail("script ran dry");
    // Moved out before the pop, which destroys the element at the front.
    auto next = std::move(outcomes_.front());
    outcomes_.pop_front();
    return next;
  }
  int fetches = 0;
  std::vector<std::string> providers;

 private:
  std::mutex mutex_;
  std::deque<base::Result<ModelList>> outcomes_;
};

class ModelDiscoveryTest : public ::testing::Test {
 protected:
  // The lambda reaches the script through this and runs only when a test calls discover(), by
  // which time the whole fixture exists.
  ModelDiscoveryTest() : discovery_([this](std::string_view p) { return script_.fetch(p); }, clock_) {}

  // The clock and the script stand before the cache that uses them: members are built in this
  // order and destroyed in reverse, so both outlive it.
  base::FakeClock clock_;
  DiscoveryScript script_;
  agents::catalog::ModelDiscovery discovery_;
};

TEST_F(ModelDiscoveryTest, ASuccessAnswersForFiveMinutesAndRefreshFetchesAtOnce) {
  script_.then(ModelList{listed_model("a")});
  script_.then(ModelList{listed_model("b")});
  script_.then(ModelList{listed_model("c")});
  EXPECT_EQ(discovery_.discover("codex", false)->at(0).id, "a");
  // One millisecond short of 300 seconds the first list still answers, and the count below shows
  // that no fetch ran.
  clock_.advance(299s + 999ms);
  EXPECT_EQ(discovery_.discover("codex", false)->at(0).id, "a");
  EXPECT_EQ(script_.fetches, 1);
  clock_.advance(1ms);  // 300 seconds
  // Exactly 300 seconds already counts as stale, so the window includes its start but not its end.
  EXPECT_EQ(discovery_.discover("codex", false)->at(0).id, "b");
  clock_.advance(10s);
  // The list "b" is only 10 seconds old, so nothing but the refresh flag can cause this fetch.
  EXPECT_EQ(discovery_.discover("codex", true)->at(0).id, "c");
  EXPECT_EQ(script_.fetches, 3);
  // Other providers keep lanes of their own.
  script_.then(base::fail("not here"));
  EXPECT_EQ(discovery_.discover("cursor", false).error(), "not here");
  // The script is empty again, so "c" can only come from the cache; the other provider's failure
  // left it alone.
  EXPECT_EQ(discovery_.discover("codex", false)->at(0).id, "c");
}

TEST_F(ModelDiscoveryTest, AFailureIsHeldForAMinuteBehindTheEarlierList) {
  script_.then(ModelList{listed_model("good")});
  script_.then(base::fail("claude closed before listing its models"));
  script_.then(ModelList{listed_model("newer")});
  ASSERT_TRUE(discovery_.discover("claude", false));
  clock_.advance(301s);
  // At 301 seconds the list is stale and the new fetch fails. The caller gets the old list as a
  // success and is not told of the failure.
  auto hidden = discovery_.discover("claude", false);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->at(0).id, "good");
  clock_.advance(59s + 999ms);
  // The failure is 59.999 seconds old and still holds back a new fetch, although the list itself
  // is by now over 360 seconds old.
  EXPECT_EQ(discovery_.discover("claude", false)->at(0).id, "good");
  EXPECT_EQ(script_.fetches, 2);
  clock_.advance(1ms);
  // At exactly 60 seconds the failure expires and the next fetch replaces the list.
  EXPECT_EQ(discovery_.discover("claude", false)->at(0).id, "newer");
  EXPECT_EQ(script_.fetches, 3);
  // Recent error but an earlier success younger than 300 s: the error still
  // leads to a fetch once it is a minute old.
  script_.then(base::fail("down"));
  script_.then(ModelList{listed_model("again")});
  clock_.advance(1s);
  ASSERT_TRUE(discovery_.discover("claude", true));
  EXPECT_EQ(script_.fetches, 4);
  // "newer" is 61 seconds old here, well within its 300, while the failure is exactly 60. The age
  // of the failure decides, so "again" is fetched.
  clock_.advance(60s);
  EXPECT_EQ(discovery_.discover("claude", false)->at(0).id, "again");
}

TEST_F(ModelDiscoveryTest, AFirstFailureRepeatsItsSentenceUntilRefreshOrAMinute) {
  script_.then(base::fail("the client reported no models"));
  script_.then(base::fail("second"));
  script_.then(base::fail("third"));
  EXPECT_EQ(discovery_.discover("cursor", false).error(), "the client reported no models");
  clock_.advance(30s);
  // With no earlier list to fall back on, the stored sentence itself is returned, and the count
  // below stays at 1.
  EXPECT_EQ(discovery_.discover("cursor", false).error(), "the client reported no models");
  EXPECT_EQ(script_.fetches, 1);
  // A refresh ignores the error window too, and its own failure replaces the stored sentence.
  EXPECT_EQ(discovery_.discover("cursor", true).error(), "second");
  clock_.advance(60s);
  EXPECT_EQ(discovery_.discover("cursor", false).error(), "third");
  // Three failures have left no list, so there is nothing to look in.
  EXPECT_EQ(discovery_.cached_model("cursor", "x"), std::nullopt);
}

TEST_F(ModelDiscoveryTest, CachedModelIgnoresAgeAndLaterFailures) {
  // A lookup reads the cache and does not fetch: the count of 2 further down leaves no room for a
  // fetch here.
  EXPECT_EQ(discovery_.cached_model("codex", "gpt-x"), std::nullopt);
  // The wanted id comes second, so a lookup that tried only the first entry would miss it.
  script_.then(ModelList{listed_model("gpt-y"), listed_model("gpt-x")});
  script_.then(base::fail("gone"));
  ASSERT_TRUE(discovery_.discover("codex", false));
  clock_.advance(1h);
  ASSERT_TRUE(discovery_.discover("codex", false));  // the failure is hidden
  // Shows that the second call did try again after an hour and failed, and was not answered from a
  // fresh list.
  EXPECT_EQ(script_.fetches, 2);
  auto found = discovery_.cached_model("codex", "gpt-x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "gpt-x");
  // Ids are compared with their case, and a model cached for one provider is not found under
  // another.
  EXPECT_EQ(discovery_.cached_model("codex", "GPT-X"), std::nullopt);
  EXPECT_EQ(discovery_.cached_model("claude", "gpt-x"), std::nullopt);
}

TEST_F(ModelDiscoveryTest, AnUnknownProviderTouchesNothing) {
  // The name is checked before the refresh flag is acted on, since a refresh would otherwise force
  // a fetch.
  EXPECT_EQ(discovery_.discover("Codex", true).error(), "unknown provider \"Codex\"");
  EXPECT_EQ(script_.fetches, 0);
  // Unknown names must leave no entry behind, or calls with arbitrary names would make these
  // tables grow.
  EXPECT_EQ(discovery_.lane_count(), 0u);
  EXPECT_EQ(discovery_.fetch_lock_count(), 0u);
}

// Two refreshes at once: the second waits for the first and takes its list
// when it succeeded, or fetches again when it failed.
TEST_F(ModelDiscoveryTest, QueuedCallsShareASuccessfulFetch) {
  for (bool first_succeeds : {true, false}) {
    SCOPED_TRACE(first_succeeds);
    base::FakeClock clock;
    // Set from inside the first fetch, so the second call starts only once the first is under way.
    // A promise can be fulfilled once, so each round needs new ones.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the two calls may run their fetches on different threads.
    std::atomic<int> fetches = 0;
    agents::catalog::ModelDiscovery discovery(
        [&](std::string_view) -> base::Result<ModelList> {
          int n = ++fetches;
          // Only the first fetch blocks. The second one, needed after a failure, must return at
          // once, and fulfilling the promise again would throw.
          if (n == 1) {
            entered.set_value();
            released.wait();
            // The first fetch ends 5 seconds later on the fake clock than the second call began,
            // so its list is newer than that request and may answer it even though it asked for a
            // refresh.
            clock.advance(5s);
            if (!first_succeeds) return base::fail("first failed");
          }
          return ModelList{listed_model("fetch-" + std::to_string(n))};
        },
        clock);
    auto first = std::async(std::launch::async, [&] { return discovery.discover("claude", true); });
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return discovery.discover("claude", true); });
    std::this_thread::sleep_for(20ms);  // lets the second call reach the fetch lock
    release.set_value();
    // Both results are collected before the promises and the clock, which the threads use by
    // reference, go out of scope.
    auto a = first.get();
    auto b = second.get();
    if (first_succeeds) {
      EXPECT_EQ(a->at(0).id, "fetch-1");
      EXPECT_EQ(b->at(0).id, "fetch-1");
      EXPECT_EQ(fetches, 1);
    } else {
      EXPECT_EQ(a.error(), "first failed");
      // A failure is not shared: the waiting call runs fetch number 2 itself and returns that
      // list.
      EXPECT_EQ(b->at(0).id, "fetch-2");
      EXPECT_EQ(fetches, 2);
    }
  }
}

}  // namespace
