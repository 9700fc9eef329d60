// The worker's passes with a fake clock, machine and host: the start-up
// sweep, the events it sends, and the waits after refusals and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organizer/organizer_worker.h"
#include "organizer_vault_fixture.h"
#include "platform/machine_state_fake.h"

namespace {

using namespace std::chrono_literals;
using organizer::Wake;
using Kind = organizer::Wake::Kind;
using organizer_test::OrganizerVault;

}  // namespace

namespace organizer {
void PrintTo(const Wake& wake, std::ostream* out) {
  *out << static_cast<int>(wake.kind) << "/" << std::chrono::duration_cast<std::chrono::milliseconds>(wake.wait).count()
       << "ms";
}
}  // namespace organizer

namespace {

class RecordingWorkerHost final : public organizer::WorkerHost, public organizer::AppWindows {
 public:
  std::vector<std::string> events;  // "event payload"
  organizer::AppWindows& windows() override { return *this; }
  void emit_to_main(std::string_view event, const base::OrderedJson& payload) override {
    events.push_back(std::string(event) + " " + base::compact(payload));
  }
  void emit_corpus_changed() override { events.push_back("velkin:corpus-changed"); }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> is_visible(std::string_view) override { return false; }
  std::optional<bool> is_focused(std::string_view) override { return false; }
};

struct WorkerRig {
  WorkerRig() {
    host = std::make_shared<RecordingWorkerHost>();
    // The worker's sink, as spawn_organizer installs it.
    v.handle.set_progress_sink([h = host](const base::OrderedJson& payload) {
      h->emit_to_main(organizer::kProgressEvent, payload);
    });
    organizer::WorkerServices services;
    services.registry = v.registry;
    services.handle = v.handle;
    services.host = host;
    services.model = std::shared_ptr<organizer::ModelAsker>(&v.model, [](organizer::ModelAsker*) {});
    services.model_allowed = [](std::string_view, std::string_view) { return true; };
    services.machine = &machine;
    worker = std::make_unique<organizer::OrganizerWorker>(std::move(services));
  }
  // As at start-up: a sweep requested, held back 45 s.
  void start_up() {
    auto& in = v.handle.inner();
    in.running.store(true);
    in.sweep_requested_at = v.clock.steady_now();
    in.hold_until = v.clock.steady_now() + 45s;
  }

  OrganizerVault v;
  platform::FakeMachineState machine;
  std::shared_ptr<RecordingWorkerHost> host;
  std::unique_ptr<organizer::OrganizerWorker> worker;
};

TEST(OrganizerWorker, StartUpSweepRunsACycleAndReportsIt) {
  WorkerRig r;
  r.v.write("wiki/a.md", "Alpha words.\n");
  r.start_up();
  EXPECT_EQ(r.worker->decide(), (Wake{Kind::Wait, 45s}));
  r.v.clock.advance(45s);
  ASSERT_EQ(r.worker->decide(), (Wake{Kind::RunNow, 0s}));
  r.worker->run_pass();
  EXPECT_EQ(r.host->events,
            (std::vector<std::string>{
                R"(velkin:organizer-progress {"phase":"queued","queued":1})",
                R"(velkin:organizer-progress {"phase":"start","total":1})",
                R"(velkin:organizer-progress {"phase":"note","rel":"wiki/a.md","title":"Alpha words."})",
                R"(velkin:organizer-progress {"applied":2,"phase":"end","proposals":0,"requeued":0,"secureSkipped":0,"stopped":false})",
                "velkin:brain-journal null",
                "velkin:corpus-changed",
            }));
  EXPECT_FALSE(r.worker->cycle_owed());
  // Nothing left: the worker sleeps until woken.
  EXPECT_EQ(r.worker->decide(), (Wake{Kind::Sleep, 0s}));
}

TEST(OrganizerWorker, RefusalsAndFailuresWaitBeforeTheNextPass) {
  WorkerRig r;
  r.v.write("wiki/a.md", "Alpha words.\n");
  // No quiet period, so only the retry and the back-off decide the waits.
  r.v.settings(R"({"organizerQuietSecs": 0})");
  r.start_up();
  r.v.clock.advance(45s);

  // The gate refuses (battery, user at the keyboard with the window in front): retry in 60 s.
  r.machine.mains = false;
  r.worker->run_pass();
  EXPECT_EQ(r.v.pending(), (std::vector<std::string>{"wiki/a.md"}));
  EXPECT_EQ(r.worker->decide(), (Wake{Kind::Wait, 60s}));

  // A failed cycle keeps its owed work but never asks for the next pass at once.
  r.machine.mains = true;
  r.v.clock.advance(60s);
  std::filesystem::create_directories(r.v.root() / ".velkin/organizer.json");
  ASSERT_EQ(r.worker->decide(), (Wake{Kind::RunNow, 0s}));
  r.worker->run_pass();
  EXPECT_EQ(r.host->events.back(), R"(velkin:organizer-progress {"error":true,"phase":"end"})");
  EXPECT_EQ(r.worker->decide(), (Wake{Kind::Wait, 60s}));
  ASSERT_TRUE(r.v.handle.status().last_error);
  std::filesystem::remove(r.v.root() / ".velkin/organizer.json");
  r.v.clock.advance(60s);

  // The model offline, again and again: the waits follow the back-off
  // (never shorter than the 60-s retry of the requeued note).
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 4; ++i) {
    r.v.model.prompts.clear();
    r.v.model.fail_at = 1;
    Wake now = r.worker->decide();
    ASSERT_EQ(now.kind, Kind::RunNow) << i;
    r.worker->run_pass();
    Wake next = r.worker->decide();
    ASSERT_EQ(next.kind, Kind::Wait) << i;
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(next.wait));
    r.v.clock.advance(next.wait);
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{60s, 60s, 120s, 240s}));
  EXPECT_TRUE(r.v.handle.status().model_offline);
}

TEST(OrganizerWorker, NoVaultOrLibrarianOffLeavesNothingOwed) {
  WorkerRig r;
  r.v.write("wiki/a.md", "x\n");
  r.v.settings(R"({"brainEnabled": false})");
  r.start_up();
  r.v.queue("wiki/a.md");
  r.v.clock.advance(45s);
  r.worker->run_pass();
  EXPECT_TRUE(r.v.pending().empty());
  EXPECT_FALSE(r.worker->cycle_owed());
  EXPECT_EQ(r.worker->decide(), (Wake{Kind::Sleep, 0s}));

  WorkerRig empty_registry;
  empty_registry.v.registry = std::make_shared<store::CorpusState>();
  WorkerRig& e = empty_registry;
  organizer::WorkerServices services;
  services.registry = e.v.registry;
  services.handle = e.v.handle;
  services.host = e.host;
  services.model = std::shared_ptr<organizer::ModelAsker>(&e.v.model, [](organizer::ModelAsker*) {});
  services.machine = &e.machine;
  organizer::OrganizerWorker worker(std::move(services));
  e.start_up();
  e.v.queue("wiki/a.md");
  e.v.clock.advance(45s);
  worker.run_pass();
  EXPECT_TRUE(e.v.pending().empty());
  EXPECT_EQ(worker.decide(), (Wake{Kind::Sleep, 0s}));
}

TEST(OrganizerWorker, ForcedRunSweepsSettledNotesThatLackFields) {
  WorkerRig r;
  r.v.write("wiki/a.md", "Alpha words.\n");
  r.start_up();
  r.v.clock.advance(45s);
  r.worker->run_pass();
  ASSERT_EQ(r.v.model.prompts.size(), 1u);
  // The person clears the organizer's tags; a regular sweep leaves the note alone.
  std::string text = r.v.read("wiki/a.md");
  text.replace(text.find("tags: [plan]"), 12, "tags:");
  r.v.write("wiki/a.md", text);
  r.v.handle.nudge_sweep();
  r.v.clock.advance(3s);
  r.worker->run_pass();
  EXPECT_EQ(r.v.model.prompts.size(), 1u);
  // A requested run takes it up again.
  r.v.handle.inner().run_once.store(true);
  r.worker->run_pass();
  EXPECT_EQ(r.v.model.prompts.size(), 2u);
  EXPECT_FALSE(r.v.handle.inner().run_once.load());
}

}  // namespace
