#pragma once
// The organizer's worker: one background thread that decides when to wake
// (worker_wake.h), sweeps the library for notes that need attention, chooses
// the model, asks the work gate, runs the cycle (organizer_cycle.h) and
// reports what happened — "velkin:organizer-progress" to the main window at
// every phase, "velkin:brain-journal" when the journal or the status
// changed, and the vault-changed notice when notes were written.
//
// The worker never spins: a gate refusal, a cycle that put notes back, a
// cycle that failed, and a pass that could not run a cycle at all each make
// the next attempt wait (60 s, or the offline back-off of 30 s doubling to
// 15 min); a pass that finds nothing to do waits until woken.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "organizer/cycle_outcome.h"
#include "organizer/model_ask.h"
#include "organizer/model_choice.h"
#include "organizer/organizer_handle.h"
#include "organizer/work_gate.h"
#include "organizer/worker_wake.h"

namespace store {
class CorpusState;
}

namespace organizer {

// What the worker reaches of the running application.
class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  // The window questions of the work gate.
  virtual AppWindows& windows() = 0;
  // Sends an event with its payload to the window "main"; failures are
  // ignored.
  virtual void emit_to_main(std::string_view event, const base::OrderedJson& payload) = 0;
  // Tells the windows that the vault's notes changed.
  virtual void emit_corpus_changed() = 0;
};

struct WorkerServices {
  std::shared_ptr<store::CorpusState> registry;
  OrganizerHandle handle;
  std::shared_ptr<WorkerHost> host;
  std::shared_ptr<ModelAsker> model;
  ModelAllowed model_allowed;
  platform::MachineState* machine = nullptr;  // the system's when null
  base::Clock* clock = nullptr;               // the real clock when null
  std::string root_id = "default";
};

// The worker's own memory between passes, and its two halves: deciding and
// running one pass. The thread (spawn_organizer) loops over them; tests call
// them directly.
class OrganizerWorker {
 public:
  explicit OrganizerWorker(WorkerServices services);

  // When to run the next pass (reads the shared record under its locks).
  Wake decide();
  // One pass: settings, sweep, gate, model choice, cycle, report.
  void run_pass();
  // Waits as `wake` says, or until the handle wakes the worker.
  void wait(const Wake& wake);
  // decide, then run or wait, for ever.
  [[noreturn]] void run_forever();

  // For tests.
  std::optional<base::SteadyTime> retry_from() const { return retry_from_; }
  std::optional<base::SteadyTime> backoff_until() const { return backoff_until_; }
  bool cycle_owed() const { return cycle_owed_; }

 private:
  void sweep(bool forced, const std::filesystem::path& root);
  void report(const base::Result<CycleOutcome>& result);

  WorkerServices s_;
  base::Clock& clock_;
  PowerProbe probe_;
  std::chrono::nanoseconds quiet_period_{std::chrono::seconds(300)};
  std::optional<base::SteadyTime> retry_from_;
  std::optional<base::SteadyTime> backoff_until_;
  std::uint64_t backoff_secs_ = kFirstBackoffSecs;
  bool cycle_owed_ = false;
  std::optional<bool> seen_model_offline_;
  std::size_t seen_secure_skipped_ = 0;
};

// Starts the worker once: marks the handle running, installs the progress
// sink (to the host's main window), asks for the start-up sweep held back
// 45 s, and starts the thread, which lives until the process exits.
void spawn_organizer(WorkerServices services);

}  // namespace organizer
