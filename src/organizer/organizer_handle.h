#pragma once
// The organizer's shared record and the handle through which the rest of the
// application reaches the one worker thread:
//   - the live vault watcher queues changed notes (enqueue);
//   - vault commands that change many notes ask for a sweep (nudge_sweep);
//   - switching, refreshing or recovering the active vault forgets the old
//     vault's queue and memos (reset_for_vault);
//   - the organizer commands set the trust level and ask for runs and stops;
//   - chat completions hold a foreground use, so organizer work waits for
//     them (ForegroundUse).
// Copies of a handle share one record, which lives as long as any copy.
//
// Locks: every cell has its own. Only the worker holds more than one: while
// deciding it takes trust, sweep, hold and pending in this order (releasing
// in reverse); load_settings holds trust_seen while taking trust. Everything
// else takes one cell at a time. `wake` goes with the pending lock. Flags and
// the foreground count are atomics (release stores, acquire loads).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "organizer/settings.h"
#include "organizer/trust_level.h"

namespace store {
class CorpusState;
}

namespace organizer {

// The on-device model a pass uses unless the vault names a provider.
inline constexpr std::string_view kDefaultModelId = "gemma-3-12b-it-qat-4bit";
// How long a vault switch holds back the first sweep of the new vault.
inline constexpr std::chrono::seconds kVaultSwitchHold{45};
// The event the progress sink sends to the main window.
inline constexpr std::string_view kProgressEvent = "velkin:organizer-progress";
// The event that tells the main window the journal or the status changed.
inline constexpr std::string_view kBrainJournalEvent = "velkin:brain-journal";
inline constexpr std::uint8_t kTrustNotSeen = 255;

// What the organizer's status command reports.
struct OrganizerStatus {
  std::optional<std::string> last_run_at;
  std::optional<std::string> last_error;
  std::set<std::string> secure_skipped;  // paths of secure notes a cycle skipped
  bool model_offline = false;
  bool operator==(const OrganizerStatus&) const = default;
};

using ProgressSink = std::function<void(const base::OrderedJson&)>;

// The record. Each cell's lock is the `*_mutex` beside it.
struct OrganizerInner {
  explicit OrganizerInner(base::Clock& clock) : clock(clock) {}

  base::Clock& clock;

  std::mutex pending_mutex;
  std::map<std::string, base::SteadyTime, std::less<>> pending;  // vault-relative path -> newest change
  std::condition_variable wake;                                  // used with pending_mutex

  std::mutex status_mutex;
  OrganizerStatus status;

  std::mutex sink_mutex;
  ProgressSink progress_sink;  // empty until the worker installs one

  std::mutex sweep_mutex;
  std::optional<base::SteadyTime> sweep_requested_at;

  std::mutex hold_mutex;
  std::optional<base::SteadyTime> hold_until;

  std::mutex trust_mutex;
  TrustLevel trust = kInitialTrust;

  std::mutex trust_seen_mutex;
  std::uint8_t trust_seen = kTrustNotSeen;

  std::mutex brain_seen_mutex;
  std::optional<bool> brain_seen;

  std::mutex run_lock;  // held by the worker for a whole pass

  // Held around every switch of the organizer from one vault to another
  // (the vault lifecycle takes it before the registry's lock). Once marked
  // poisoned (a switch that broke off half-way) it is refused for good.
  std::mutex transition_mutex;
  std::atomic<bool> transition_poisoned{false};

  std::mutex model_mutex;
  std::string model_id{kDefaultModelId};

  std::atomic<std::uint32_t> foreground_uses{0};
  std::atomic<bool> librarian_off{false};
  std::atomic<bool> running{false};
  std::atomic<bool> run_once{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> busy{false};

  // How many times nudge_sweep was called since the record was made.
  std::atomic<std::uint64_t> sweep_requests{0};
};

class OrganizerHandle {
 public:
  explicit OrganizerHandle(base::Clock& clock = base::real_clock())
      : inner_(std::make_shared<OrganizerInner>(clock)) {}

  OrganizerInner& inner() const { return *inner_; }

  // Queues the changed files that lie under `root` and are fileable, by
  // their path below the root (invalid UTF-8 replaced, "\" made "/"), at the
  // current instant; a path already queued takes the newer time. Wakes the
  // worker when something was queued. Reads no file.
  void enqueue(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths) const;

  // Asks for a sweep of the library now and wakes the worker.
  void nudge_sweep() const;

  // Sets the trust level in force; any level but off also asks for a sweep.
  void set_trust(TrustLevel level) const;
  TrustLevel trust() const;

  // Forgets the previous vault: the queue, the status, the settings memos,
  // the off switch and the run and stop requests; asks for a sweep held back
  // for 45 s and wakes the worker. Trust, model, foreground count, running
  // and busy stay.
  void reset_for_vault() const;

  // The transition lock, held until the returned lock is dropped. Error:
  // "Librarian transition lock poisoned".
  base::Result<std::unique_lock<std::mutex>> hold_transition() const;

  // Installs (or, empty, removes) where progress payloads go.
  void set_progress_sink(ProgressSink sink) const;

  // A copy of what the status command reports.
  OrganizerStatus status() const;
  // A copy of the queue.
  std::map<std::string, base::SteadyTime, std::less<>> pending() const;
  std::optional<base::SteadyTime> sweep_requested_at() const;
  std::optional<base::SteadyTime> hold_until() const;
  std::uint64_t sweep_requests() const;
  std::string model_id() const;

  bool operator==(const OrganizerHandle&) const = default;

 private:
  std::shared_ptr<OrganizerInner> inner_;
};

// Hands the payload to the installed sink (under the sink's lock; a sink must
// not report progress itself); dropped when none is installed.
void report_progress(const OrganizerHandle& handle, const base::OrderedJson& payload);

// The worker's payloads: a sweep queued notes; a cycle ended, normally or by
// failure. Members in ascending key order.
base::OrderedJson progress_queued(std::size_t queued);
struct CycleCounts {
  std::uint64_t applied = 0;
  std::uint64_t proposals = 0;
  std::uint64_t requeued = 0;
  std::uint64_t secure_skipped = 0;
  bool stopped = false;
};
base::OrderedJson progress_end(const CycleCounts& counts);
base::OrderedJson progress_failed();

// Holds one foreground use (a running chat completion) for its lifetime.
class ForegroundUse {
 public:
  explicit ForegroundUse(OrganizerHandle handle);
  ~ForegroundUse();
  ForegroundUse(const ForegroundUse&) = delete;
  ForegroundUse& operator=(const ForegroundUse&) = delete;

 private:
  OrganizerHandle handle_;
};

// Reads the settings of root `root_id` (under the registry lock only while
// reading; a poisoned lock, an unknown root or a failed read count as "{}"),
// parses them, and mirrors into the handle: the trust level when the file's
// level differs from the one last seen, the off switch when the file's
// `brainEnabled` differs from the one last seen. Total.
OrganizerSettings load_settings(store::CorpusState& registry, std::string_view root_id,
                                const OrganizerHandle& handle);

}  // namespace organizer
