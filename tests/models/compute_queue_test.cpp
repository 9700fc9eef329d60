// The compute queue: the admission rule as a table, the knobs, and the
// queue's behaviour with real waiting threads (arrival order, one model at a
// time, cancel, prioritise, the full queue, letting go, cancel marks).
#include "models/compute_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/json.h"

namespace {

using namespace std::chrono_literals;
using models::compute::Decision;
using models::compute::Knobs;
using models::compute::MemoryReading;
using models::compute::Pressure;

// Fills MemoryReading by position, so the argument order here has to match the order of its
// fields: total MB, free percent, pressure.
MemoryReading memory(double total_mb, double free_percent, Pressure pressure) {
  return {total_mb, free_percent, pressure};
}

// Calls decide() directly, with no queue, thread or clock, so each row is a plain input and output
// pair. The request stays the same in every row; its position, the running list, the knobs and the
// memory reading vary.
TEST(ComputeAdmission, RuleTable) {
  // The percentages worked out in the table rest on the default knobs: 768 MB of overhead per
  // request, a 20 % reserve, and a multiplier of 2 under Warn. Changing one of these defaults
  // means working the rows out again.
  Knobs defaults;
  Knobs off;
  off.guardrails = false;
  // The 8192 MB footprint enters the sum only when model "m" isn't already running.
  models::compute::Waiting big{"r", "m", "", 8192, false};
  std::vector<models::compute::Running> none;
  // The running request is "o" in both lists; only its model differs, and that is what the rule
  // compares with "m".
  std::vector<models::compute::Running> same = {{"o", "m"}};
  std::vector<models::compute::Running> other = {{"o", "n"}};
  struct Case {
    const char* name;
    std::size_t index;
    // Knobs and the running list are held by reference, so the objects declared above must outlive
    // the table.
    const Knobs& knobs;
    const std::vector<models::compute::Running>& running;
    MemoryReading memory;
    bool admit;
    // Compared only for refused rows, which is why the admitting rows can leave it as {}.
    std::string_view reason;
  };
  // Rows that test one ground keep the others harmless: "behind the head" has 99 % free and normal
  // pressure, so only index 1 can refuse it. The row with guardrails off does the opposite and
  // piles up another model, critical pressure and 0 % free. At the reserve, 24.6875 - 4.6875 is
  // exactly 20, which shows that the comparison includes equality. A zero total makes the need 100
  // %, so 100 - 100 = 0 falls below 20.
  const Case cases[] = {
      {"behind the head", 1, defaults, none, memory(65536, 99, Pressure::Normal), false,
       models::compute::kReasonBehind},
      {"guardrails off admits anything", 0, off, other, memory(1, 0, Pressure::Critical), true, {}},
      {"another model generating", 0, defaults, other, memory(65536, 99, Pressure::Normal), false,
       models::compute::kReasonOtherModel},
      {"unmeasured, nothing running", 0, defaults, none, memory(0, 0, Pressure::Unmeasured), true, {}},
      {"unmeasured, same model running", 0, defaults, same, memory(0, 0, Pressure::Unmeasured), false,
       models::compute::kReasonUnmeasured},
      {"critical, nothing running", 0, defaults, none, memory(65536, 99, Pressure::Critical), false,
       models::compute::kReasonLowMemory},
      // (8192 + 768) / 16384 = 54.6875 %; 50 - 54.6875 < 20.
      {"not enough headroom", 0, defaults, none, memory(16384, 50, Pressure::Normal), false,
       models::compute::kReasonNoHeadroom},
      // The loaded model counts 0: 768 / 16384 = 4.6875 %; 50 - 4.69 >= 20.
      {"same model already loaded", 0, defaults, same, memory(16384, 50, Pressure::Normal), true, {}},
      // Warn doubles the reserve to 40: 50 - 4.69 = 45.3 passes, 44 - 4.69 does not.
      {"warn, reserve doubled, passes", 0, defaults, same, memory(16384, 50, Pressure::Warn), true, {}},
      {"warn, reserve doubled, fails", 0, defaults, same, memory(16384, 44, Pressure::Warn), false,
       models::compute::kReasonNoHeadroom},
      {"exactly at the reserve admits", 0, defaults, same, memory(16384, 24.6875, Pressure::Normal), true, {}},
      {"zero total counts as all memory", 0, defaults, none, memory(0, 100, Pressure::Normal), false,
       models::compute::kReasonNoHeadroom},
  };
  // EXPECT keeps the loop going after a failed row, and the row's name in the message tells which
  // one it was.
  for (const Case& c : cases) {
    Decision d = models::compute::decide(c.index, big, c.running, c.knobs, c.memory);
    EXPECT_EQ(d.admit, c.admit) << c.name;
    if (!c.admit) {
      EXPECT_EQ(d.reason, c.reason) << c.name;
    }
  }
}

// Knobs are compared as whole objects, so a bad value must fall back without disturbing the other
// fields.
TEST(ComputeKnobs, OutOfRangeOrWrongTypeTakesTheDefault) {
  Knobs defaults;
  // Text that doesn't parse, valid JSON that isn't an object, and an object without settings all
  // give the same defaults.
  EXPECT_EQ(models::compute::knobs_from_text("not json"), defaults);
  EXPECT_EQ(models::compute::knobs_from_text("[1,2]"), defaults);
  EXPECT_EQ(models::compute::knobs_from_text("{}"), defaults);

  // Several values sit right at the edge of what is accepted: a reserve of 0, a queue of 1 and a
  // poll just above 50, whose neighbours -1, 0 and 49 are refused below. Fractions are cut, not
  // rounded: 100.9 becomes 100 and 50.7 becomes 50. The wait keeps its fraction because it is held
  // in milliseconds, so 1.5 s becomes 1500 ms.
  Knobs k = models::compute::knobs_from_text(
      R"({"localComputeGuardrails": false, "localMinFreePercent": 0, "localWarnReserveMultiplier": 10,
          "localRequestOverheadMB": 100.9, "localModelFootprintMB": 4096, "localQueueMax": 1,
          "localQueueWaitSecs": 1.5, "localQueuePollMs": 50.7})");
  EXPECT_FALSE(k.guardrails);
  EXPECT_EQ(k.min_free_percent, 0);
  EXPECT_EQ(k.warn_multiplier, 10);
  EXPECT_EQ(k.request_overhead_mb, 100u);
  EXPECT_EQ(k.default_footprint_mb, 4096u);
  EXPECT_EQ(k.queue_max, 1u);
  EXPECT_EQ(k.longest_wait, 1500ms);
  EXPECT_EQ(k.poll, 50ms);

  // No value is clamped or converted: 95.5 doesn't become a nearby limit, the string "20" isn't
  // read as a number, and true isn't taken as 1. The last object carries four bad settings at
  // once, among them a wait one second longer than a day, and each falls back on its own.
  for (const char* bad : {R"({"localMinFreePercent": 95.5})", R"({"localMinFreePercent": -1})",
                          R"({"localMinFreePercent": "20"})", R"({"localMinFreePercent": true})",
                          R"({"localQueuePollMs": 49, "localQueueMax": 0, "localQueueWaitSecs": 86401,
                              "localComputeGuardrails": "no"})"}) {
    EXPECT_EQ(models::compute::knobs_from_text(bad), defaults) << bad;
  }
}

// Memory is given in kB and reported in MB: 16777216 / 1024 = 16384. The free share is
// MemAvailable over MemTotal, 8388608 / 16777216 = 50 %. The tiny MemFree of 100 kB would give
// almost 0 % if it were used instead.
TEST(ComputeMemory, ReadFromProcTexts) {
  const std::string meminfo = "MemTotal:       16777216 kB\nMemFree:  100 kB\nMemAvailable:    8388608 kB\n";
  auto normal = models::compute::memory_from_texts(meminfo, "some avg10=0.50 avg60=0.10 avg300=0.00 total=1\n"
                                                    "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
  EXPECT_EQ(normal.pressure, Pressure::Normal);
  EXPECT_DOUBLE_EQ(normal.total_mb, 16384);
  EXPECT_DOUBLE_EQ(normal.free_percent, 50);
  // There is no "full" line here, so a high "some" average is enough for Warn without it.
  EXPECT_EQ(models::compute::memory_from_texts(meminfo, "some avg10=12.00 avg60=1 avg300=0 total=9\n").pressure,
            Pressure::Warn);
  // Both lines are raised here, and the result moves from Warn to Critical.
  EXPECT_EQ(models::compute::memory_from_texts(meminfo, "some avg10=40.00 avg60=1 avg300=0 total=9\n"
                                                "full avg10=15.00 avg60=1 avg300=0 total=9\n")
                .pressure,
            Pressure::Critical);
  // No pressure report: normal. No meminfo, or no MemAvailable: unmeasured.
  EXPECT_EQ(models::compute::memory_from_texts(meminfo, std::nullopt).pressure, Pressure::Normal);
  EXPECT_EQ(models::compute::memory_from_texts(std::nullopt, std::nullopt).pressure, Pressure::Unmeasured);
  EXPECT_EQ(models::compute::memory_from_texts("MemTotal: 100 kB\n", std::nullopt).pressure, Pressure::Unmeasured);
  // A total of zero counts as unmeasured, so no share is computed from a division by zero.
  EXPECT_EQ(models::compute::memory_from_texts("MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt).pressure,
            Pressure::Unmeasured);

  // The reader seam: read_memory asks for exactly these two files.
  std::vector<std::string> asked;
  // Records every path asked for and answers only for meminfo. The missing pressure file must then
  // give Normal, as on a kernel without pressure reports.
  auto reading = models::compute::read_memory([&](const std::filesystem::path& p) -> std::optional<std::string> {
    asked.push_back(p.string());
    return p == "/proc/meminfo" ? std::optional<std::string>(meminfo) : std::nullopt;
  });
  // Comparing the whole vector also fixes the order of the two reads and rules out a third.
  EXPECT_EQ(asked, (std::vector<std::string>{"/proc/meminfo", "/proc/pressure/memory"}));
  EXPECT_EQ(reading.pressure, Pressure::Normal);
}

// A queue with a test-controlled memory reading and a record of every
// published status.
class QueueFixture : public ::testing::Test {
 protected:
  // The short poll lets waiting requests notice changes quickly. The listener takes the mutex
  // because acquire() runs on other threads in most of these tests.
  QueueFixture() {
    knobs_.poll = 50ms;
    shared_->set_listener([this](const base::OrderedJson& status) {
      std::lock_guard lock(mutex_);
      published_.push_back(status);
    });
  }

  // The returned function reads memory_ at each call instead of keeping a copy, so set_memory()
  // also reaches requests that are already waiting.
  models::compute::MemoryReader reader() {
    return [this] {
      std::lock_guard lock(mutex_);
      return memory_;
    };
  }
  void set_memory(MemoryReading m) {
    std::lock_guard lock(mutex_);
    memory_ = m;
  }
  // acquire() blocks until the request is admitted or refused, so each one gets a thread of its
  // own. The id and model are captured by value because the caller's strings may be temporaries.
  // knobs_ is read by that thread without a lock, so a test has to set it before calling start().
  // The future's destructor waits for the thread, so a test must let every request come to an end.
  std::future<base::Result<models::compute::Ticket>> start(const std::string& id, const std::string& model,
                                                   std::uint64_t footprint = 8192) {
    return std::async(std::launch::async, [this, id, model, footprint] {
      return shared_->acquire(id, model, footprint, knobs_, reader());
    });
  }
  // Waits (without a time budget of its own) until the queue shows `want`.
  template <class Pred>
  void await(Pred want) {
    // Looks up to 2000 times, 5 ms apart, which is about ten seconds, and stops as soon as the
    // condition holds.
    for (int i = 0; i < 2000 && !want(shared_->snapshot()); ++i) std::this_thread::sleep_for(5ms);
    // This takes another snapshot, so `want` should describe a state that lasts, not one that
    // passes between two looks. A failure here returns from await() only, not from the calling
    // test.
    ASSERT_TRUE(want(shared_->snapshot()));
  }
  // Keeps the order of the list, so that tests can compare the queue order as plain vectors.
  static std::vector<std::string> ids(const std::vector<models::compute::StatusEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.request_id);
    return out;
  }
  std::size_t published_count() {
    std::lock_guard lock(mutex_);
    return published_.size();
  }

  std::shared_ptr<models::compute::Shared> shared_ = models::compute::Shared::create();
  Knobs knobs_;
  std::mutex mutex_;
  // Roomy enough that memory holds nothing back until a test changes it: an 8192 MB model with its
  // overhead needs 8960 / 65536 = 13.7 %, which leaves about 76 % against a reserve of 20 %. By
  // default, then, requests wait only because another model is running.
  MemoryReading memory_{65536, 90, Pressure::Normal};
  std::vector<base::OrderedJson> published_;
};

// "a" runs model "x" and holds back three requests for "y", which then all run together once "a"
// has ended.
TEST_F(QueueFixture, OneModelAtATimeInArrivalOrder) {
  auto a = start("a", "x");
  auto ticket_a = a.get();
  ASSERT_TRUE(ticket_a);
  auto b = start("b", "y");
  // Each request must show up in the queue before the next one starts. Threads started back to
  // back could enter in any order, and the arrival order checked below would then be down to
  // chance.
  await([](const models::compute::QueueStatus& s) { return s.waiting.size() == 1; });
  auto c = start("c", "y");
  await([](const models::compute::QueueStatus& s) { return s.waiting.size() == 2; });
  auto d = start("d", "y");
  // Waits for the reasons as well as the count. The head names the model in its way, while an
  // entry further back only says that it is behind.
  await([](const models::compute::QueueStatus& s) {
    return s.waiting.size() == 3 && s.waiting[0].reason == models::compute::kReasonOtherModel &&
           s.waiting[2].reason == models::compute::kReasonBehind;
  });
  EXPECT_EQ(ids(shared_->snapshot().waiting), (std::vector<std::string>{"b", "c", "d"}));
  auto status = models::compute::to_json(shared_->snapshot());
  // A running entry carries an empty reason and position 0.
  EXPECT_EQ(status["running"][0], base::OrderedJson::parse(R"({"requestId":"a","model":"x","reason":"","position":0})"));
  // Positions count from 0 at the head, so "c", second in line, has 1.
  EXPECT_EQ(status["waiting"][1]["position"], 1);

  // Ending the ticket takes "a" off the running list, which clears the way for "y".
  ticket_a->drop();
  // "y" runs beside itself, each admitted in turn as it reaches the head.
  auto tb = b.get();
  auto tc = c.get();
  auto td = d.get();
  ASSERT_TRUE(tb && tc && td);
  // The three tickets are still held, so all three requests show as running, in the order of their
  // admission.
  EXPECT_EQ(ids(shared_->snapshot().running), (std::vector<std::string>{"b", "c", "d"}));
  // "c" is still running, so a second request with its id is refused at once instead of joining
  // the queue.
  EXPECT_EQ(shared_->acquire("c", "y", 0, knobs_, reader()).error(), models::compute::kAlreadyInFlight);
}

TEST_F(QueueFixture, QueueFullCountsOnlyWaitingEntries) {
  // Set before the first thread starts, since acquire() reads the knobs without the fixture's
  // lock.
  knobs_.queue_max = 1;
  // Critical pressure keeps "a" waiting even though nothing else runs, and that fills the only
  // place.
  set_memory({65536, 90, Pressure::Critical});
  auto a = start("a", "x");
  await([](const models::compute::QueueStatus& s) { return s.waiting.size() == 1; });
  // Called on the test's own thread because a full queue refuses at once, without waiting.
  auto refused = shared_->acquire("b", "x", 0, knobs_, reader());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "1 local messages are already waiting for compute — let one finish or cancel one first.");
  // "a" is let in at one of its next looks at memory; nothing else has to wake it.
  set_memory({65536, 90, Pressure::Normal});
  auto ta = a.get();
  ASSERT_TRUE(ta);
  // The first now runs, so the second is accepted (and admitted beside it).
  EXPECT_TRUE(shared_->acquire("b", "x", 0, knobs_, reader()));
}

TEST_F(QueueFixture, CancelAWaitingRequestAndItsMarkIsClearedWhenItEnds) {
  auto a = start("a", "x");
  auto ta = a.get();
  ASSERT_TRUE(ta);
  // "b" wants another model than the running "a", so it stays in the queue until it is cancelled.
  auto b = start("b", "y");
  await([](const models::compute::QueueStatus& s) { return s.waiting.size() == 1; });
  shared_->cancel("b");
  // Returns because cancel() ends the wait inside acquire(); "a" still holds its ticket, so "b"
  // could not have been admitted.
  auto rb = b.get();
  ASSERT_FALSE(rb);
  EXPECT_EQ(rb.error(), models::compute::kCancelledWhileWaiting);
  EXPECT_TRUE(shared_->snapshot().waiting.empty());
  // The request ended: a later request that reuses its id is not cut off.
  EXPECT_FALSE(shared_->is_aborted("b"));

  // A running request is only marked; its mark goes with its ticket.
  shared_->cancel("a");
  EXPECT_TRUE(shared_->is_aborted("a"));
  ta->drop();
  EXPECT_FALSE(shared_->is_aborted("a"));
  // Reusing the id shows that the old mark doesn't carry over to a new request.
  auto again = shared_->acquire("a", "x", 0, knobs_, reader());
  ASSERT_TRUE(again);
  EXPECT_FALSE(shared_->is_aborted("a"));

  // An id not in flight: null, an unchanged status published, the mark kept
  // for the request that the cancel overtook.
  std::size_t before = published_count();
  shared_->cancel("ghost");
  EXPECT_EQ(published_count(), before + 1);
  EXPECT_TRUE(shared_->is_aborted("ghost"));
  // No ticket exists for "ghost" whose end would remove the mark, so it has to be cleared by hand.
  shared_->clear_abort("ghost");
  EXPECT_FALSE(shared_->is_aborted("ghost"));
}

// Three different models are used so that no request can run beside another, and the order of
// admission shows the order of the queue.
TEST_F(QueueFixture, PrioritiseMovesAnEntryToTheHead) {
  auto a = start("a", "x");
  auto ta = a.get();
  ASSERT_TRUE(ta);
  auto b = start("b", "y");
  await([](const models::compute::QueueStatus& s) { return s.waiting.size() == 1; });
  auto c = start("c", "z");
  await([](const models::compute::QueueStatus& s) { return s.waiting.size() == 2; });

  std::size_t before = published_count();
  auto missing = shared_->prioritize("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), models::compute::kNotWaiting);
  EXPECT_EQ(published_count(), before);  // nothing published

  // "c" passes "b", which keeps its place in the queue and only moves back by one.
  ASSERT_TRUE(shared_->prioritize("c"));
  EXPECT_EQ(ids(shared_->snapshot().waiting), (std::vector<std::string>{"c", "b"}));
  ASSERT_TRUE(shared_->prioritize("c"));  // the head stays
  EXPECT_EQ(ids(shared_->snapshot().waiting), (std::vector<std::string>{"c", "b"}));

  // With "x" gone, the new head "c" is admitted although "b" arrived first.
  ta->drop();
  auto tc = c.get();
  ASSERT_TRUE(tc);
  // The check for an empty list comes first because waiting[0] must not be read without an entry.
  // "b" is now the head and is held back by model "z".
  await([](const models::compute::QueueStatus& s) {
    return !s.waiting.empty() && s.waiting[0].reason == models::compute::kReasonOtherModel;
  });
  EXPECT_EQ(ids(shared_->snapshot().running), (std::vector<std::string>{"c"}));
  // "b" can be admitted only after this, so its get() below would otherwise keep waiting.
  tc->drop();
  EXPECT_TRUE(b.get());
}

TEST(ComputeQueue, ARequestThatWaitsTooLongIsLetGo) {
  // Declared before the queue that uses it, so it also outlives the queue.
  base::FakeClock clock;
  auto shared = models::compute::Shared::create(clock);
  Knobs knobs;
  knobs.longest_wait = 1s;
  knobs.poll = 50ms;
  std::vector<std::vector<std::string>> waiting_seen;
  // Needs no lock: acquire() is called on this same thread, and the test starts no other.
  shared->set_listener([&](const base::OrderedJson& status) {
    std::vector<std::string> ids;
    for (const auto& e : status["waiting"]) ids.push_back(e["requestId"]);
    waiting_seen.push_back(ids);
  });
  // Every look at memory takes 600 ms of the fake clock; the machine stays
  // critical, so the request never passes.
  auto reader = [&] {
    clock.advance(600ms);
    return MemoryReading{65536, 90, Pressure::Critical};
  };
  auto result = shared->acquire("late", "x", 0, knobs, reader);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), models::compute::kLetGo);
  ASSERT_FALSE(waiting_seen.empty());
  // The last status sent out must already be without the request, so a listener doesn't go on
  // showing an entry that has left the queue.
  EXPECT_TRUE(waiting_seen.back().empty());
  EXPECT_TRUE(shared->snapshot().waiting.empty());
}

// With guardrails off, neither the size nor the other model matters: each request claims 1 << 20 =
// 1,048,576 MB, and "b" asks for "y" while "a" still holds "x".
TEST(ComputeQueue, GuardrailsOffAdmitWithoutReadingPastTheFirstPass) {
  auto shared = models::compute::Shared::create();
  Knobs knobs;
  knobs.guardrails = false;
  std::atomic<int> reads = 0;
  auto reader = [&] {
    ++reads;
    return MemoryReading{};
  };
  auto first = shared->acquire("a", "x", 1 << 20, knobs, reader);
  auto second = shared->acquire("b", "y", 1 << 20, knobs, reader);
  EXPECT_TRUE(first && second);
  // One read for each acquire(), since both pass on their first look and never poll.
  EXPECT_EQ(reads.load(), 2);
}

}  // namespace

#include "store/corpus_state.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

// Neither a null pointer nor a state without an open root is an error; both give the defaults.
TEST(ComputeKnobsFromVault, TheActiveVaultsSettingsFileDecides) {
  EXPECT_EQ(models::compute::knobs_from(nullptr), Knobs{});
  auto roots = std::make_shared<store::CorpusState>();
  EXPECT_EQ(models::compute::knobs_from(roots), Knobs{});  // no root open

  testing_support::TempDir vault;
  vault.write(".velkin/settings.json", R"({"localQueueMax": 3, "localComputeGuardrails": false})");
  auto store = vault::open_store(vault.path(), false);
  ASSERT_TRUE(store) << store.error();
  // The store moves into the shared state, so `store` must not be used after this line.
  ASSERT_TRUE(roots->insert("default", std::move(*store)));
  Knobs k = models::compute::knobs_from(roots);
  EXPECT_EQ(k.queue_max, 3u);
  EXPECT_FALSE(k.guardrails);

  // The file changes after the store was opened, and the next call already sees it. A list instead
  // of an object brings back the defaults; the earlier 3 and false are not remembered.
  vault.write(".velkin/settings.json", "[]");
  EXPECT_EQ(models::compute::knobs_from(roots), Knobs{});
}

}  // namespace
