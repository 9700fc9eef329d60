#include "commands/dispatcher.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/recording_host.h"

namespace {

using commands::Args;
using commands::Call;
using commands::Json;
using commands::Reply;

struct Counter {
  std::atomic<int> value{0};
};

// Collects every reply of one or more calls.
class Replies {
 public:
  commands::ReplyCallback callback(std::string tag = "") {
    return [this, tag](Reply reply) {
      std::lock_guard lock(mutex_);
      received_.push_back({tag, std::move(reply)});
      if (received_.size() == expected_) done_.set_value();
    };
  }
  // Waits until `count` replies have arrived (set before dispatching).
  void expect(std::size_t count) { expected_ = count; }
  void wait() { done_.get_future().wait(); }
  std::vector<std::pair<std::string, Reply>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::size_t expected_ = 1;
  std::promise<void> done_;
  std::vector<std::pair<std::string, Reply>> received_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    host_.states().emplace<Counter>();
    table_.add_sync("echo_window", commands::handler([](std::string window) -> Reply { return Json(window); },
                                                     commands::window()));
    table_.add_sync("greet", commands::handler(
                                 [](commands::Host& host, std::string name, std::optional<std::uint32_t> times) {
                                   host.emit_to("main", "velkin:greeted", Json(name));
                                   return base::Result<std::string>(name + ":" + std::to_string(times.value_or(1)));
                                 },
                                 commands::host(), commands::arg<std::string>("name"),
                                 commands::arg<std::optional<std::uint32_t>>("times")));
    // The state parameter comes first, so a missing state object is reported
    // before the missing argument, and the body never runs.
    table_.add_sync("needs_state", commands::handler(
                                       [this](std::string&, std::string) -> Reply {
                                         ++bodies_run_;
                                         return Json(nullptr);
                                       },
                                       commands::state<std::string>("label"), commands::arg<std::string>("id")));
    table_.add_sync("sync_throws", [](Call&) -> Reply { throw std::runtime_error("bad state"); });
    table_.add_inline("inline_fail", [](Call&) -> Reply { return std::unexpected("no such vault"); });
    table_.add_async("slow_search", "corpus search worker failed ({})",
                     commands::handler(
                         [this](Counter& counter, std::string query) -> Reply {
                           ++bodies_run_;
                           ++counter.value;
                           if (query == "throw") throw std::runtime_error("index exploded");
                           if (query == "wait") released_.wait();
                           return Json(query);
                         },
                         commands::state<Counter>("counter"), commands::arg<std::string>("query")));
    table_.add_async("stream", "chat worker failed ({})",
                     commands::handler(
                         [](commands::Channel on_event) -> base::Status {
                           for (int i = 1; i <= 2; ++i) {
                             if (auto sent = on_event.send(Json(i)); !sent) return sent;
                           }
                           return {};
                         },
                         commands::channel("onEvent")));
    table_.add_async("unnamed_failure", "", [](Call&) -> Reply { throw 42; });
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return dispatcher_.dispatch_and_wait(name, Args(Json::parse(args)), "quick");
  }

  commands::RecordingHost host_{std::filesystem::path("/config")};
  commands::CommandTable table_;
  std::atomic<int> bodies_run_{0};
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  // Declared last but one: destroyed (waiting for running jobs) before what they use.
  commands::BlockingPool pool_{{.max_threads = 4, .keep_alive = std::chrono::milliseconds(50)}};
  commands::Dispatcher dispatcher_{host_, table_, pool_};
};

TEST_F(DispatcherTest, NamesMatchExactlyOrAreNotFound) {
  for (std::string name : {"Echo_window", " echo_window", "echo_window ", "echo_windo", "echo", ""}) {
    EXPECT_EQ(call(name), Reply(std::unexpected("Command " + name + " not found"))) << name;
  }
  // The shell's entry reports an unknown name without replying.
  commands::ReplyHandle handle([](Reply) { FAIL() << "no reply expected"; });
  EXPECT_FALSE(dispatcher_.invoke("ECHO_WINDOW", Args(), "main", handle));
  EXPECT_FALSE(handle.answered());
}

TEST_F(DispatcherTest, SyncCommandReceivesWindowHostAndArguments) {
  EXPECT_EQ(call("echo_window"), Reply(Json("quick")));
  EXPECT_EQ(call("greet", R"({"name":"ada","times":null,"extra":true})"), Reply(Json("ada:1")));
  EXPECT_EQ(call("greet", R"({"name":"ada","times":3})"), Reply(Json("ada:3")));
  auto messages = host_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].target, "main");
  EXPECT_EQ(messages[0].topic, "velkin:greeted");
  EXPECT_EQ(messages[0].payload, Json("ada"));
}

TEST_F(DispatcherTest, SyncReplyIsSentBeforeInvokeReturns) {
  Reply got = std::unexpected("unset");
  EXPECT_TRUE(dispatcher_.invoke("echo_window", Args(), "chat", commands::ReplyHandle([&](Reply r) { got = r; })));
  EXPECT_EQ(got, Reply(Json("chat")));
}

TEST_F(DispatcherTest, FirstParameterThatCannotBeProducedIsTheReply) {
  EXPECT_EQ(call("needs_state"), Reply(std::unexpected("state not managed for field `label` on command `needs_state`")));
  host_.states().emplace<std::string>("x");
  EXPECT_EQ(call("needs_state"),
            Reply(std::unexpected("invalid args `id` for command `needs_state`: command needs_state missing required "
                                  "key id")));
  EXPECT_EQ(call("greet", R"({"name":"ada","times":-1})"),
            Reply(std::unexpected("invalid args `times` for command `greet`: invalid value: integer `-1`, expected u32")));
  EXPECT_EQ(bodies_run_, 0);
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(DispatcherTest, FailuresOfSyncAndInlineCommandsAreSentences) {
  EXPECT_EQ(call("inline_fail"), Reply(std::unexpected("no such vault")));
  EXPECT_EQ(call("sync_throws"),
            Reply(std::unexpected("command sync_throws failed (task panicked with message \"bad state\")")));
}

TEST_F(DispatcherTest, AsyncCommandRepliesFromTheWorker) {
  EXPECT_EQ(call("slow_search", R"({"query":"notes"})"), Reply(Json("notes")));
  EXPECT_EQ(host_.states().find<Counter>()->value, 1);
}

TEST_F(DispatcherTest, ChannelMessagesPrecedeTheFinalReply) {
  EXPECT_EQ(call("stream", R"({"onEvent":"__CHANNEL__:7"})"), Reply(Json(nullptr)));
  auto messages = host_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].target, "__CHANNEL__:7");
  EXPECT_EQ(messages[1].payload, Json(2));
  EXPECT_EQ(call("stream"), Reply(std::unexpected("invalid args `onEvent` for command `stream`: command stream "
                                                  "missing required key onEvent")));
  EXPECT_EQ(call("stream", R"({"onEvent":true})"),
            Reply(std::unexpected(
                "invalid args `onEvent` for command `stream`: invalid type: boolean `true`, expected a channel "
                "reference")));
}

TEST_F(DispatcherTest, AsyncArgumentFailureRepliesWithoutRunningTheBody) {
  EXPECT_EQ(call("slow_search", R"({"query":7})"),
            Reply(std::unexpected(
                "invalid args `query` for command `slow_search`: invalid type: integer `7`, expected a string")));
  EXPECT_EQ(bodies_run_, 0);
}

TEST_F(DispatcherTest, AbnormalWorkerEndGivesTheCommandsFailureSentence) {
  EXPECT_EQ(call("slow_search", R"({"query":"throw"})"),
            Reply(std::unexpected("corpus search worker failed (task panicked with message \"index exploded\")")));
  EXPECT_EQ(call("unnamed_failure"), Reply(std::unexpected("command unnamed_failure worker failed (task panicked)")));
}

TEST_F(DispatcherTest, AsyncInvokeReturnsBeforeTheWorkIsDoneAndRepliesOnce) {
  Replies replies;
  commands::ReplyHandle handle(replies.callback());
  EXPECT_TRUE(dispatcher_.invoke("slow_search", Args(Json::parse(R"({"query":"wait"})")), "main", handle));
  EXPECT_FALSE(handle.answered());
  release_.set_value();
  replies.wait();
  // Once answered, the handle takes no second reply.
  EXPECT_FALSE(handle.send(Json("late")));
  auto received = replies.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].second, Reply(Json("wait")));
}

TEST_F(DispatcherTest, ConcurrentAsyncCallsReplyInTheOrderTheyFinish) {
  Replies replies;
  replies.expect(2);
  std::promise<void> second_done;
  auto second = replies.callback("second");
  dispatcher_.dispatch("slow_search", Args(Json::parse(R"({"query":"wait"})")), "main", replies.callback("first"));
  dispatcher_.dispatch("slow_search", Args(Json::parse(R"({"query":"quick"})")), "main", [&](Reply reply) {
    second(std::move(reply));
    second_done.set_value();
  });
  // The second call finishes while the first still waits.
  second_done.get_future().wait();
  release_.set_value();
  replies.wait();
  auto received = replies.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].first, "second");
  EXPECT_EQ(received[1].first, "first");
  EXPECT_EQ(host_.states().find<Counter>()->value, 2);
}

TEST(CommandReply, TextIsCompactJsonOrTheSentenceAsAString) {
  base::OrderedJson record;
  record["b"] = 1;
  record["a"] = nullptr;
  EXPECT_EQ(commands::reply_text(Reply(record)), R"({"b":1,"a":null})");
  EXPECT_EQ(commands::reply_text(Reply(std::unexpected("bad \"x\"\n"))), R"("bad \"x\"\n")");
  EXPECT_EQ(commands::reply_text(Reply(Json("caf\xe9"))), "\"caf\xEF\xBF\xBD\"");
}

TEST(WorkerFailure, SentenceTakesTheDescriptionInItsPlaceholder) {
  EXPECT_EQ(commands::worker_failure_sentence("web_search", "web search worker failed safely; try again.", "x"),
            "web search worker failed safely; try again.");
  EXPECT_EQ(commands::worker_failure_sentence("cli_detect", "detect task failed: {}", "{}"), "detect task failed: {}");
}

TEST(StateRegistry, ObjectsAreFoundByTypeAndNeverReplaced) {
  commands::StateRegistry states;
  EXPECT_EQ(states.find<int>(), nullptr);
  EXPECT_TRUE(states.add(std::make_shared<int>(1)));
  EXPECT_FALSE(states.add(std::make_shared<int>(2)));
  EXPECT_EQ(*states.emplace<int>(3), 1);
  EXPECT_EQ(*states.find<int>(), 1);
  EXPECT_EQ(states.find<long>(), nullptr);
  EXPECT_EQ(states.size(), 1u);
}

TEST(BlockingPool, LongJobsDoNotHoldUpOthersUntilTheCap) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  {
    commands::BlockingPool pool({.max_threads = 3, .keep_alive = std::chrono::milliseconds(20)});
    std::promise<void> quick_done;
    ASSERT_TRUE(pool.submit([released] { released.wait(); }));
    ASSERT_TRUE(pool.submit([released] { released.wait(); }));
    ASSERT_TRUE(pool.submit([&] {
      ++done;
      quick_done.set_value();
    }));
    quick_done.get_future().wait();
    EXPECT_LE(pool.thread_count(), 3u);
    // At the cap, further jobs wait for a free thread.
    ASSERT_TRUE(pool.submit([released] { released.wait(); }));
    ASSERT_TRUE(pool.submit([&] { ++done; }));
    EXPECT_LE(pool.thread_count(), 3u);
    release.set_value();
  }  // the destructor waits for running jobs
  EXPECT_GE(done, 1);
}

TEST(BlockingPool, ExceptionsInJobsDoNotStopThePool) {
  commands::BlockingPool pool({.max_threads = 1, .keep_alive = std::chrono::milliseconds(20)});
  std::promise<void> ran;
  pool.submit([] { throw std::runtime_error("x"); });
  pool.submit([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
