// The save handshake on a fake desktop: which windows are asked and in what
// order, how answers are counted (once per asked window, current attempt
// only), the failure sentences and what they show, the time limit on a
// clock that stands still, overlapping attempts, and the graceful quit and
// restart built on it.
#include <gtest/gtest.h>

#include <future>
#include <limits>

#include "handshake_fixture.h"

namespace {

using namespace std::chrono_literals;
using shell_test::HandshakeWorld;
using Json = base::OrderedJson;

// Runs the blocking handshake on its own thread, so that the test thread stays free to answer for
// the pages or move the clock. The future is declared after `w` in each test and is therefore
// destroyed first; its destructor waits for the task, so `w` outlives the captured reference.
std::future<base::Status> flush_async(HandshakeWorld& w) {
  return std::async(std::launch::async, [&w] { return shell::flush_webviews_before_shutdown(w.desktop, w.timing()); });
}

// A wait of zero only polls and leaves the result in place for a later get(). With launch::async
// the state is never deferred, so anything but ready means the handshake is still waiting.
bool finished(std::future<base::Status>& result) { return result.wait_for(0s) == std::future_status::ready; }

TEST(SaveHandshake, WithoutWindowsSucceedsAtOnceAndLeavesTheCounter) {
  HandshakeWorld w;
  EXPECT_TRUE(shell::flush_webviews_before_shutdown(w.desktop, w.timing()));
  // The first attempt opened gets id 1, so a counter still at 0 shows that no attempt was opened
  // at all.
  EXPECT_EQ(w.record().attempt, 0u);
  EXPECT_TRUE(w.desktop.messages().empty());
}

TEST(SaveHandshake, AsksTheAppWindowsInOrderAndSucceedsAfterTheLastAnswerInAnyOrder) {
  HandshakeWorld w;
  w.desktop.add_app_windows();
  w.desktop.add_window("browser-tab");  // not an app window: never asked
  auto result = flush_async(w);
  // The answers below may only start once the attempt is open and all four requests are out. An
  // answer given earlier would not count, and with a clock that stands still the handshake would
  // then never end.
  ASSERT_TRUE(w.wait_for_requests(4));
  EXPECT_EQ(w.flush_requests(), (std::vector<std::string>{"main", "quick", "capture", "chat"}));
  for (const auto& m : w.desktop.messages()) EXPECT_EQ(m.payload, (Json{{"attemptId", 1u}}));

  // Three of the four windows answer in the reverse of the asking order, which brings the pending
  // count from 4 to 1. After each of them the handshake must still be waiting, and only main's
  // answer ends it.
  for (const char* window : {"chat", "capture", "quick"}) {
    EXPECT_EQ(w.done(window, 1), Json(nullptr));
    EXPECT_FALSE(finished(result)) << "after " << window;
  }
  EXPECT_EQ(w.done("main", 1), Json(nullptr));
  EXPECT_TRUE(result.get());
  EXPECT_EQ(w.record().pending, 0u);
  EXPECT_TRUE(w.failures_shown().empty());
  EXPECT_FALSE(w.main_brought_forward());
}

TEST(SaveHandshake, OnlyWindowsThatExistAreAskedAndCounted) {
  HandshakeWorld w;
  // chat is created before main, yet main is expected to be asked first: the order of asking does
  // not follow the order of creation.
  w.desktop.add_window("chat");
  w.desktop.add_window("main");
  // A page given an answer replies by itself when asked, so the handshake can run on the test's
  // own thread without blocking it for good.
  w.page("main", Json{{"ok", true}});
  w.page("chat", Json{{"ok", true}});
  EXPECT_TRUE(shell::flush_webviews_before_shutdown(w.desktop, w.timing()));
  EXPECT_EQ(w.flush_requests(), (std::vector<std::string>{"main", "chat"}));
}

TEST(SaveHandshake, AFailedSaveNamesTheFirstFailureTextBringsMainForwardAndTellsIt) {
  // The sentence without a parenthesis, expected whenever no failing window gives a usable text.
  const std::string without = "Velkin did not quit because some changes could not be saved. Your files remain open.";
  // The rows fix three rules. A text made only of white space counts as none, while any other text
  // is quoted untrimmed. The first text found is shown, not the first failure: quick fails without
  // a text, so capture's "first" is taken and chat's "second" dropped. An error text next to ok =
  // true does not turn the answer into a failure.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Json>> answers;  // the other windows save
    std::optional<std::string> sentence;                // none: success
  } cases[] = {
      {"text",
       {{"quick", Json{{"ok", false}, {"error", "disk full"}}}},
       "Velkin did not quit because some changes could not be saved (disk full). Your files remain open."},
      {"untrimmed text",
       {{"quick", Json{{"ok", false}, {"error", "  disk full "}}}},
       "Velkin did not quit because some changes could not be saved (  disk full ). Your files remain open."},
      {"blank text", {{"chat", Json{{"ok", false}, {"error", " \t\n"}}}}, without},
      {"no text", {{"chat", Json{{"ok", false}}}}, without},
      {"null text", {{"chat", Json{{"ok", false}, {"error", nullptr}}}}, without},
      {"first text wins",
       {{"quick", Json{{"ok", false}}},
        {"capture", Json{{"ok", false}, {"error", "first"}}},
        {"chat", Json{{"ok", false}, {"error", "second"}}}},
       "Velkin did not quit because some changes could not be saved (first). Your files remain open."},
      {"text with ok", {{"main", Json{{"ok", true}, {"error", "ignored"}}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeWorld w;
    // The saving answers come first, then the case replaces those of the windows it names.
    w.all_pages_save();
    for (const auto& [window, answer] : c.answers) w.page(window, answer);
    base::Status result = shell::flush_webviews_before_shutdown(w.desktop, w.timing());
    // A success has no error() to read, so this branch must leave before the checks on the
    // sentence. It also shows that the user is told nothing when all is saved.
    if (!c.sentence) {
      EXPECT_TRUE(result);
      EXPECT_TRUE(w.failures_shown().empty());
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *c.sentence);
    EXPECT_EQ(w.failures_shown(), std::vector<std::string>{*c.sentence});
    EXPECT_TRUE(w.main_brought_forward());
  }
}

TEST(SaveHandshake, AWindowTheRequestCannotReachCountsAsAFailedSave) {
  HandshakeWorld w;
  w.all_pages_save();
  // The window exists but sending to it fails. Unlike a missing window, which is simply left out,
  // it counts as a window whose save failed, and the handshake supplies the text in the
  // parenthesis itself.
  w.desktop.add_window("capture").emit_fails = true;
  base::Status result = shell::flush_webviews_before_shutdown(w.desktop, w.timing());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Velkin did not quit because some changes could not be saved (capture did not receive the save "
            "request). Your files remain open.");
  // chat comes after capture in the asking order, so its request shows that one failed send does
  // not stop the rest.
  EXPECT_EQ(w.flush_requests(), (std::vector<std::string>{"main", "quick", "chat"}));
}

// A page that has not finished loading holds nothing typed and may not
// listen yet: it is not asked and counts as saved, so a quit in the first
// seconds after start-up never waits for pages still coming up.
TEST(SaveHandshake, AWindowWhosePageIsStillLoadingIsNotAskedAndCountsAsSaved) {
  // In the second row all four windows are loading: nothing is asked, and the handshake succeeds
  // as if there were no windows.
  struct Case {
    std::vector<const char*> loading;
    std::vector<std::string> asked;
  } cases[] = {
      {{"quick", "capture"}, {"main", "chat"}},
      {{"main", "quick", "capture", "chat"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.size());
    HandshakeWorld w;
    w.all_pages_save();
    // A loading page could not answer even if it were asked.
    for (const char* label : c.loading) {
      w.desktop.add_window(label).page_loaded = false;
      w.page(label, std::nullopt);
    }
    // This runs on the test's own thread and nobody moves the clock, so the call would not return
    // if a loading window were waited for.
    EXPECT_TRUE(shell::flush_webviews_before_shutdown(w.desktop, w.timing()));
    EXPECT_EQ(w.flush_requests(), c.asked);
    EXPECT_EQ(w.record().pending, 0u);
    EXPECT_TRUE(w.failures_shown().empty());
  }
}

TEST(SaveHandshake, ASilentWindowTimesOutAfterFifteenSecondsAndItsLateAnswerIsIgnored) {
  HandshakeWorld w;
  w.all_pages_save();
  w.page("capture", std::nullopt);
  auto result = flush_async(w);
  ASSERT_TRUE(w.wait_for_requests(4));
  w.clock.advance(14s);
  // Moving the fake clock takes no real time. Sleeping for three poll intervals gives the waiter
  // the chance to see the 14 seconds, so that ending too early would show in the next check.
  std::this_thread::sleep_for(3 * shell::QuitFlush::kClockPoll);
  EXPECT_FALSE(finished(result));

  // 14 s + 1 s lands exactly on the limit of 15 s, so reaching the limit is enough and it need not
  // be passed.
  w.clock.advance(1s);
  base::Status status = result.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), shell::kWindowsDidNotFinish);
  EXPECT_EQ(w.failures_shown(), std::vector<std::string>{std::string(shell::kWindowsDidNotFinish)});
  EXPECT_TRUE(w.main_brought_forward());

  // Attempt 1 is still the newest id, so comparing ids alone would let this answer through; it is
  // ignored because its attempt is over. The page gets the normal null reply, and neither the
  // failure flag nor the text "late" is recorded.
  EXPECT_EQ(w.done("capture", base::OrderedJson{{"attemptId", 1u}, {"ok", false}, {"error", "late"}}), Json(nullptr));
  auto after = w.record();
  EXPECT_EQ(after.pending, 0u);
  EXPECT_FALSE(after.failed);
  EXPECT_TRUE(after.failures.empty());
}

TEST(SaveHandshake, ASecondAttemptIsRefusedWhileTheFirstWaitsWhichThenGoesOn) {
  HandshakeWorld w;
  w.desktop.add_app_windows();  // every page silent until the test answers
  auto first = flush_async(w);
  ASSERT_TRUE(w.wait_for_requests(4));

  // Called on the test thread while no page answers: the second attempt has to be refused at once,
  // since waiting here would block the test.
  base::Status second = shell::flush_webviews_before_shutdown(w.desktop, w.timing());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), shell::kAnotherAttemptWaiting);
  // The refused attempt sends no requests of its own and shows no failure, because the first one
  // may still succeed.
  EXPECT_EQ(w.flush_requests().size(), 4u);
  EXPECT_TRUE(w.failures_shown().empty());
  EXPECT_FALSE(w.main_brought_forward());

  for (const char* window : {"main", "quick", "capture", "chat"}) w.done(window, 1);
  EXPECT_TRUE(first.get());
  // The refusal used up no id. Had it moved the counter to 2, the answers to attempt 1 above would
  // have counted as old ones.
  EXPECT_EQ(w.record().attempt, 1u);
}

TEST(SaveHandshake, OnlyTheFirstAnswerOfAnAskedAppWindowToTheCurrentAttemptCounts) {
  HandshakeWorld w;
  w.desktop.add_window("main");
  w.desktop.add_window("chat");
  w.desktop.add_window("browser-tab");
  w.page("main", Json{{"ok", true}});
  w.page("chat", Json{{"ok", true}});
  // Completing one attempt first makes id 1 a real past attempt, not just a number that was never
  // given out.
  ASSERT_TRUE(shell::flush_webviews_before_shutdown(w.desktop, w.timing()));  // attempt 1
  // Both pages fall silent, so the answers to attempt 2 come from the test alone.
  w.page("main", std::nullopt);
  w.page("chat", std::nullopt);

  auto result = flush_async(w);  // attempt 2
  // The requests add up over the attempts: two from attempt 1 and two from attempt 2.
  ASSERT_TRUE(w.wait_for_requests(4));
  w.done("main", 2);
  w.done("main", 2, false);         // a second answer of main
  w.done("chat", 1, false);         // an old attempt
  w.done("chat", 3, false);         // no such attempt
  w.done("browser-tab", 2, false);  // not an app window
  w.done("quick", 2, false);        // an app window that was not asked
  EXPECT_EQ(w.done("", base::OrderedJson{{"attemptId", 2u}, {"ok", false}}), Json(nullptr));
  auto waiting = w.record();
  // Of the seven answers above only main's first one counts, so pending goes from 2 to 1. The
  // other six all say the save failed, and none of them may set the failure flag.
  EXPECT_EQ(waiting.pending, 1u);
  EXPECT_EQ(waiting.unanswered, std::vector<std::string>{"chat"});
  EXPECT_FALSE(waiting.failed);
  EXPECT_FALSE(finished(result));

  w.done("chat", 2);
  EXPECT_TRUE(result.get());
}

TEST(SaveHandshake, ArgumentsOfTheWrongTypeFailTheAnswer) {
  HandshakeWorld w;
  // The text "1" is refused, not converted to a number. The arguments are checked even though no
  // attempt is open.
  auto reply = w.done("main", base::OrderedJson{{"attemptId", "1"}, {"ok", true}});
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("invalid args `attemptId` for command `quit_flush_done`"), std::string::npos);
  reply = w.done("main", base::OrderedJson{{"attemptId", 1u}});
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().find("missing required key ok"), std::string::npos);
}

TEST(QuitFlush, AttemptIdsSkipZeroWhenTheyWrap) {
  // Each pair is the last id used and the id expected next. Zero is kept for "no attempt yet", so
  // after the largest 64-bit value the counter passes over 0 and gives 1.
  for (auto [last, next] : {std::pair<std::uint64_t, std::uint64_t>{0, 1},
                            {41, 42},
                            {std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max()},
                            {std::numeric_limits<std::uint64_t>::max(), 1}}) {
    shell::QuitFlush flush(last);
    EXPECT_EQ(flush.open({"main"}), next) << last;
  }
}

TEST(QuitFlush, AWaiterWhoseAttemptWasReplacedIsSupersededAndLeavesTheNewOneOpen) {
  base::FakeClock clock;
  shell::QuitFlush flush;
  auto first = flush.open({"main"});
  // main's answer completes the first attempt, which is what allows the second open() although
  // nobody has waited for the first yet.
  flush.acknowledge("main", *first, true, std::nullopt);
  auto second = flush.open({"main", "chat"});  // before the first waiter woke up
  ASSERT_TRUE(second);
  // The clock never reaches the deadline, so the wait can only end because the first id is no
  // longer the current one.
  base::Outcome<void> waited = flush.wait(*first, clock, clock.steady_now() + 15s);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().code, base::ErrorCode::superseded);  // the kind the handshake stays quiet on
  EXPECT_EQ(waited.error().sentence, shell::kSuperseded);
  // Both windows of the second attempt are still pending: the superseded waiter did not close or
  // change it.
  EXPECT_EQ(flush.snapshot().pending, 2u);
}

TEST(GracefulShutdown, QuitsOnlyAfterEveryWindowSaved) {
  HandshakeWorld w;
  w.all_pages_save();
  // Joining the returned thread makes the outcome final before it is checked.
  shell::start_graceful_shutdown(w.desktop, false).join();
  EXPECT_EQ(w.desktop.exit_status(), 0);
  EXPECT_TRUE(w.spawned.empty());

  HandshakeWorld failing;
  failing.all_pages_save();
  failing.page("quick", Json{{"ok", false}, {"error", "read-only"}});
  shell::start_graceful_shutdown(failing.desktop, false).join();
  // The exit status is optional. Empty means the application was not told to exit, which differs
  // from the status 0 expected above.
  EXPECT_FALSE(failing.desktop.exit_status());
  EXPECT_EQ(failing.failures_shown().size(), 1u);
}

TEST(GracefulShutdown, RestartRelaunchesOrShowsWhyItCouldNot) {
  HandshakeWorld w;
  w.all_pages_save();
  shell::start_graceful_shutdown(w.desktop, true).join();
  EXPECT_EQ(w.spawned.size(), 1u);
  EXPECT_EQ(w.desktop.exit_status(), 0);

  HandshakeWorld broken;
  broken.all_pages_save();
  broken.spawn_failure = "no shell";
  shell::start_graceful_shutdown(broken.desktop, true).join();
  EXPECT_FALSE(broken.desktop.exit_status());
  // The save succeeded here, so the only failure shown is the relaunch's, and the application
  // stays open because nothing would replace it.
  EXPECT_EQ(broken.failures_shown(), std::vector<std::string>{"relaunch Velkin: no shell"});
  EXPECT_TRUE(broken.main_brought_forward());
}

TEST(GracefulShutdown, RestartAfterFlushRepliesAtOnceAndRestartsOnItsOwnThread) {
  HandshakeWorld w;
  w.desktop.add_app_windows();  // silent until answered below
  // No page has answered yet, so the null reply cannot depend on the outcome of the handshake.
  EXPECT_EQ(w.dispatcher.dispatch_and_wait("restart_after_flush", commands::Args()), Json(nullptr));
  ASSERT_TRUE(w.wait_for_requests(4));
  for (const char* window : {"main", "quick", "capture", "chat"}) w.done(window, 1);
  // The command hands out no thread to join, so the test polls for the exit, up to 500 times 2 ms,
  // about one second.
  for (int i = 0; i < 500 && !w.desktop.exit_status(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(w.desktop.exit_status(), 0);
  // The restart ran on a thread this test has not joined, so the list it writes to is read under
  // the world's mutex.
  std::lock_guard lock(w.mutex);
  EXPECT_EQ(w.spawned.size(), 1u);
}

}  // namespace
