// The organizer's shared handle: the change queue, sweep requests, trust,
// the reset on a vault switch, progress payloads and the settings mirror.
#include "organizer/organizer_handle.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/json.h"
#include "store/corpus_state.h"
#include "store/corpus_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using organizer::OrganizerHandle;
using organizer::TrustLevel;

class HandleQueue : public ::testing::Test {
 protected:
  base::FakeClock clock;
  OrganizerHandle handle{clock};
  const fs::path root{"/vaults/v"};
};

TEST_F(HandleQueue, QueuesOnlyFileableNotesBelowTheRoot) {
  handle.enqueue(root, {root / "wiki/a.md", root / "wiki/x/_index.md", root / "notes/b.md", "/vaults/vx/wiki/c.md",
                        "/elsewhere/wiki/d.md", root, root / "wiki/.trash/e.md", root / "wiki/sub/f.md"});
  auto pending = handle.pending();
  std::vector<std::string> keys;
  for (const auto& [rel, at] : pending) keys.push_back(rel);
  EXPECT_EQ(keys, (std::vector<std::string>{"wiki/a.md", "wiki/sub/f.md"}));
}

TEST_F(HandleQueue, PathsAreTextWithForwardSlashes) {
  handle.enqueue(root / "", {root / "wiki\\win.md", root / "wiki/bad\xff.md"});
  auto pending = handle.pending();
  EXPECT_TRUE(pending.contains("wiki/win.md"));
  EXPECT_TRUE(pending.contains("wiki/bad\xef\xbf\xbd.md"));
}

TEST_F(HandleQueue, ALaterChangeReplacesTheTime) {
  handle.enqueue(root, {root / "wiki/a.md"});
  const auto first = handle.pending().at("wiki/a.md");
  clock.advance(std::chrono::seconds(5));
  handle.enqueue(root, {root / "wiki/a.md", root / "wiki/b.md"});
  auto pending = handle.pending();
  EXPECT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending.at("wiki/a.md"), first + std::chrono::seconds(5));
}

TEST_F(HandleQueue, WakesAWaitingWorkerOnlyWhenSomethingWasQueued) {
  auto& inner = handle.inner();
  std::atomic<int> woken{0};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    std::unique_lock lock(inner.pending_mutex);
    while (!done) {
      inner.wake.wait(lock);
      if (!inner.pending.empty()) {
        ++woken;
        done = true;
      }
    }
  });
  handle.enqueue(root, {root / "wiki/_index.md", root / "outside.md"});
  EXPECT_EQ(woken, 0);
  // Keep waking until the waiter has seen the queued note (it may not be
  // waiting yet when the first notification goes out).
  while (!done) {
    handle.enqueue(root, {root / "wiki/a.md"});
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(woken, 1);
}

TEST_F(HandleQueue, TrustOtherThanOffAsksForASweep) {
  EXPECT_EQ(handle.trust(), TrustLevel::Organize);
  handle.set_trust(TrustLevel::Off);
  EXPECT_EQ(handle.trust(), TrustLevel::Off);
  EXPECT_EQ(handle.sweep_requests(), 0u);
  EXPECT_FALSE(handle.sweep_requested_at());
  handle.set_trust(TrustLevel::Tidy);
  EXPECT_EQ(handle.sweep_requests(), 1u);
  EXPECT_EQ(handle.sweep_requested_at(), clock.steady_now());
  clock.advance(std::chrono::seconds(3));
  handle.nudge_sweep();
  EXPECT_EQ(handle.sweep_requests(), 2u);
  EXPECT_EQ(handle.sweep_requested_at(), clock.steady_now());
}

TEST_F(HandleQueue, ResetForVaultForgetsThePreviousVaultOnly) {
  auto& in = handle.inner();
  handle.enqueue(root, {root / "wiki/a.md"});
  handle.set_trust(TrustLevel::Suggest);
  {
    std::lock_guard lock(in.status_mutex);
    in.status.last_error = "boom";
    in.status.secure_skipped.insert("wiki/s.md");
  }
  in.trust_seen = 1;
  in.brain_seen = false;
  in.librarian_off = true;
  in.run_once = true;
  in.stop_requested = true;
  in.busy = true;
  in.model_id = "codex:x";
  organizer::ForegroundUse chat(handle);
  handle.set_progress_sink([](const base::OrderedJson&) {});

  clock.advance(std::chrono::seconds(7));
  handle.reset_for_vault();

  EXPECT_TRUE(handle.pending().empty());
  EXPECT_EQ(handle.status(), organizer::OrganizerStatus{});
  EXPECT_EQ(in.trust_seen, organizer::kTrustNotSeen);
  EXPECT_FALSE(in.brain_seen);
  EXPECT_FALSE(in.librarian_off);
  EXPECT_FALSE(in.run_once);
  EXPECT_FALSE(in.stop_requested);
  EXPECT_EQ(handle.sweep_requested_at(), clock.steady_now());
  EXPECT_EQ(handle.hold_until(), clock.steady_now() + std::chrono::seconds(45));
  // What belongs to the application, not the vault, stays.
  EXPECT_EQ(handle.trust(), TrustLevel::Suggest);
  EXPECT_TRUE(in.busy);
  EXPECT_EQ(handle.model_id(), "codex:x");
  EXPECT_EQ(in.foreground_uses, 1u);
  EXPECT_TRUE(static_cast<bool>(in.progress_sink));
}

TEST(HandleForeground, CountsRunningChatsAndCopiesShareTheRecord) {
  OrganizerHandle handle;
  OrganizerHandle copy = handle;
  {
    organizer::ForegroundUse one(copy);
    organizer::ForegroundUse two(handle);
    EXPECT_EQ(handle.inner().foreground_uses, 2u);
  }
  EXPECT_EQ(handle.inner().foreground_uses, 0u);
  EXPECT_EQ(copy, handle);
  EXPECT_NE(OrganizerHandle{}, handle);
}

TEST(HandleProgress, PayloadsGoToTheSinkWithSortedKeys) {
  OrganizerHandle handle;
  organizer::report_progress(handle, organizer::progress_queued(3));  // no sink: dropped
  std::vector<std::string> seen;
  handle.set_progress_sink([&](const base::OrderedJson& payload) { seen.push_back(base::compact(payload)); });
  organizer::report_progress(handle, organizer::progress_queued(3));
  organizer::report_progress(handle, organizer::progress_end({.applied = 1, .proposals = 2, .requeued = 3,
                                                              .secure_skipped = 4, .stopped = true}));
  organizer::report_progress(handle, organizer::progress_failed());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"({"phase":"queued","queued":3})",
                      R"({"applied":1,"phase":"end","proposals":2,"requeued":3,"secureSkipped":4,"stopped":true})",
                      R"({"error":true,"phase":"end"})"}));
}

class HandleSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "v");
    auto store = store::CorpusStore::open(dir / "v", store::RootProfile{.contract = true});
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(registry.insert("default", std::move(*store)));
  }
  void settings(std::string_view json) { dir.write("v/.velkin/settings.json", json); }
  organizer::OrganizerSettings load() { return organizer::load_settings(registry, "default", handle); }

  testing_support::TempDir dir;
  store::CorpusState registry;
  OrganizerHandle handle;
};

TEST_F(HandleSettings, TrustFollowsTheFileOnlyWhenTheFileChanges) {
  settings(R"({"organizerTrust":"suggest"})");
  load();
  EXPECT_EQ(handle.trust(), TrustLevel::Suggest);
  handle.set_trust(TrustLevel::Tidy);  // the command
  load();
  EXPECT_EQ(handle.trust(), TrustLevel::Tidy);
  settings(R"({"organizerTrust":"off"})");
  load();
  EXPECT_EQ(handle.trust(), TrustLevel::Off);
  settings("{}");  // no level: the trust in force stays
  handle.set_trust(TrustLevel::Organize);
  load();
  EXPECT_EQ(handle.trust(), TrustLevel::Organize);
}

TEST_F(HandleSettings, OffSwitchFollowsBrainEnabledChanges) {
  settings(R"({"brainEnabled":false})");
  EXPECT_FALSE(load().brain_enabled);
  EXPECT_TRUE(handle.inner().librarian_off);
  handle.inner().librarian_off = false;  // changed elsewhere between passes
  load();
  EXPECT_FALSE(handle.inner().librarian_off);
  settings(R"({"brainEnabled":true})");
  load();
  EXPECT_FALSE(handle.inner().librarian_off);
}

TEST_F(HandleSettings, AVaultSwitchMirrorsTheNewVaultEvenWhenItSaysTheSame) {
  settings(R"({"organizerTrust":"suggest","brainEnabled":false})");
  load();
  handle.set_trust(TrustLevel::Tidy);
  handle.reset_for_vault();
  EXPECT_FALSE(handle.inner().librarian_off);
  load();
  EXPECT_EQ(handle.trust(), TrustLevel::Suggest);
  EXPECT_TRUE(handle.inner().librarian_off);
}

TEST_F(HandleSettings, UnreadableSettingsOrAnUnknownRootGiveTheDefaults) {
  settings(R"({"organizerTrust":"off","organizerThreshold":0.5})");
  auto other = organizer::load_settings(registry, "nope", handle);
  EXPECT_EQ(other.threshold, 0.8);
  EXPECT_EQ(handle.trust(), TrustLevel::Organize);
  EXPECT_EQ(load().threshold, 0.5);
}

}  // namespace

namespace {

TEST(HandleTransition, HeldUntilDroppedAndPoisonedSaysSo) {
  organizer::OrganizerHandle handle;
  auto free_elsewhere = [&] {
    bool free = false;
    std::thread([&] {
      free = handle.inner().transition_mutex.try_lock();
      if (free) handle.inner().transition_mutex.unlock();
    }).join();
    return free;
  };
  {
    auto held = handle.hold_transition();
    ASSERT_TRUE(held);
    EXPECT_FALSE(free_elsewhere());
  }
  EXPECT_TRUE(free_elsewhere());
  handle.inner().transition_poisoned = true;
  auto refused = handle.hold_transition();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Librarian transition lock poisoned");
}

}  // namespace
