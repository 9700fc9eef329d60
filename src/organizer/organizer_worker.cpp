/*
 * Runs the organizer's endless loop on a detached thread: decide from the shared record whether to
 * run, wait or sleep, then act on it. A pass rereads the settings, turns a due sweep request into
 * queued notes, checks that work may be done now, runs one cycle and reports its outcome. Requests
 * from other threads live in the handle's record under their locks. The owed cycle, the retry time
 * and the backoff are members of the worker, used without a lock by the thread that runs the loop,
 * and carry the result of one pass into the next decision.
 */
#include "organizer/organizer_worker.h"

#include <thread>
#include <vector>

#include "base/json.h"
#include "base/unicode.h"
#include "organizer/enrichment_write.h"
#include "organizer/fileable_path.h"
#include "organizer/note_enrichment.h"
#include "organizer/note_facts.h"
#include "organizer/organizer_cycle.h"
#include "organizer/organizer_file.h"
#include "store/corpus_state.h"

namespace organizer {

namespace {

// The settings file of the root as text; "{}" when it cannot be read.
std::string settings_text(store::CorpusState& registry, std::string_view root_id) {
  auto text = registry.with_root(root_id, [](store::CorpusStore& store) { return store.dot_read("settings"); });
  return text ? std::move(*text) : std::string("{}");
}

bool lacks_enrichment(const NoteFacts& facts) {
  for (std::string_view field : kEnrichmentFields) {
    auto value = facts.fields.find(std::string(field));
    // A field that is present but blank counts as lacking, the same as an absent one.
    if (value == facts.fields.end() || base::trim(value->second).empty()) return true;
  }
  return false;
}

}  // namespace

// The clock and the probe are set up from `s_`, because `services` has been moved from by then.
// Using the record's clock keeps the worker's times comparable with those stored by the handle.
OrganizerWorker::OrganizerWorker(WorkerServices services)
    : s_(std::move(services)),
      clock_(s_.handle.inner().clock),
      probe_(s_.machine != nullptr ? *s_.machine : platform::system_machine_state(), clock_) {
  if (!s_.model_allowed) s_.model_allowed = agent_model_allowed();
}

Wake OrganizerWorker::decide() {
  OrganizerInner& in = s_.handle.inner();
  {
    std::unique_lock trust(in.trust_mutex);
    // A run requested while trust is off is dropped here, so it does not start later when trust is
    // raised.
    if (in.trust == TrustLevel::Off) {
      trust.unlock();
      in.run_once.store(false, std::memory_order_release);
    }
  }
  WakeView view;
  {
    // The four locks are held together so that none of these cells changes during the copy; they
    // are released before the decision is made.
    std::lock_guard trust(in.trust_mutex);
    std::lock_guard sweep(in.sweep_mutex);
    std::lock_guard hold(in.hold_mutex);
    std::lock_guard pending(in.pending_mutex);
    view.trust = in.trust;
    view.run_once = in.run_once.load(std::memory_order_acquire);
    view.sweep_requested_at = in.sweep_requested_at;
    view.hold_until = in.hold_until;
    for (const auto& [path, at] : in.pending) {
      // Only the latest time goes into the view: changes at seconds 10 and 14 give 14, and an
      // empty queue leaves it unset.
      if (!view.newest_change || at > *view.newest_change) view.newest_change = at;
    }
  }
  view.cycle_owed = cycle_owed_;
  view.quiet_period = quiet_period_;
  view.backoff_until = backoff_until_;
  view.retry_from = retry_from_;
  return decide_wake(clock_.steady_now(), view);
}

void OrganizerWorker::wait(const Wake& wake) {
  OrganizerInner& in = s_.handle.inner();
  if (wake.kind == Wake::Kind::RunNow) return;
  const bool off = s_.handle.trust() == TrustLevel::Off;
  std::unique_lock lock(in.pending_mutex);
  if (wake.kind == Wake::Kind::Wait) {
    // A notification or a spurious wake may end this early; the loop then simply decides again
    // from the current state.
    in.wake.wait_for(lock, wake.wait);
    return;
  }
  // Work may have arrived after the decision, with its notification already spent, so it is looked
  // for again before a sleep without a time limit. With trust off the check is left out, since a
  // queue that is not empty would end every such sleep at once.
  if (!off) {
    bool sweep_requested = false;
    {
      std::lock_guard sweep(in.sweep_mutex);
      sweep_requested = in.sweep_requested_at.has_value();
    }
    if (!in.pending.empty() || in.run_once.load(std::memory_order_acquire) || sweep_requested) return;
  }
  in.wake.wait(lock);
}

void OrganizerWorker::run_forever() {
  for (;;) {
    Wake wake = decide();
    if (wake.kind == Wake::Kind::RunNow) {
      run_pass();
    } else {
      wait(wake);
    }
  }
}

void OrganizerWorker::run_pass() {
  OrganizerInner& in = s_.handle.inner();
  std::lock_guard pass(in.run_lock);
  auto discard_queue_and_sweep = [&] {
    {
      std::lock_guard sweep(in.sweep_mutex);
      in.sweep_requested_at.reset();
    }
    std::lock_guard pending(in.pending_mutex);
    in.pending.clear();
  };

  auto root = s_.registry->default_root_path();
  if (!root) {
    discard_queue_and_sweep();
    // Nothing is left to owe a cycle for; keeping the debt would have the
    // next decision ask for another pass at once, and again.
    cycle_owed_ = false;
    return;
  }
  const OrganizerSettings settings = load_settings(*s_.registry, s_.root_id, s_.handle);
  quiet_period_ = settings.quiet_period.as_nanoseconds();
  // Tested after the settings are loaded, because loading them may just have changed this flag.
  if (in.librarian_off.load(std::memory_order_acquire)) {
    in.run_once.store(false, std::memory_order_release);
    discard_queue_and_sweep();
    {
      std::lock_guard status(in.status_mutex);
      in.status.secure_skipped.clear();
    }
    cycle_owed_ = false;
    return;
  }
  // Unlike the off switch above, this keeps the queue, the sweep request and the owed cycle; only
  // the run request is dropped.
  if (s_.handle.trust() == TrustLevel::Off) {
    in.run_once.store(false, std::memory_order_release);
    return;
  }
  const bool forced = in.run_once.load(std::memory_order_acquire);
  const base::SteadyTime now = clock_.steady_now();
  bool held = false;
  {
    std::lock_guard hold(in.hold_mutex);
    // With a hold until second 145, an unforced pass at 120 leaves the sweep request in its slot
    // but may still work on notes already queued. A pass at 145 or a forced one clears the hold
    // and goes on to the sweep.
    if (in.hold_until && !forced && now < *in.hold_until) {
      held = true;
    } else {
      in.hold_until.reset();
    }
  }
  if (!held) {
    std::optional<base::SteadyTime> requested;
    {
      std::lock_guard sweep(in.sweep_mutex);
      // The request is taken out before the library is read, so a nudge that arrives during the
      // sweep is kept for the next pass.
      requested = std::exchange(in.sweep_requested_at, std::nullopt);
    }
    if (requested || forced) sweep(forced, *root);
  }
  bool queue_empty = false;
  {
    std::lock_guard pending(in.pending_mutex);
    queue_empty = in.pending.empty();
  }
  if (queue_empty && !cycle_owed_ && !forced) {
    retry_from_.reset();
    return;
  }
  // Ends the pass with the queue and the owed cycle kept; a forced run does not wait for the
  // backoff.
  if (backoff_until_ && !forced && now < *backoff_until_) return;

  probe_.refresh(kWorkerProbeAge);
  if (!should_work_now(probe_, s_.host->windows(), s_.handle, forced)) {
    retry_from_ = clock_.steady_now();
    return;
  }
  // Cleared only now that work may start: a forced pass turned away by the check above keeps its
  // request for a later pass.
  if (forced) in.run_once.store(false, std::memory_order_release);

  const ModelChoice choice = choose_model(settings_text(*s_.registry, s_.root_id), s_.model_allowed);
  {
    std::lock_guard model(in.model_mutex);
    in.model_id = choice.id_text;
  }
  in.stop_requested.store(false, std::memory_order_release);
  in.busy.store(true, std::memory_order_release);
  // The check handed to the cycle carries this pass's own `forced`, since the shared flag has
  // already been cleared.
  CycleContext context{*s_.registry,
                       s_.root_id,
                       *root,
                       s_.handle,
                       [this, forced] { return should_work_now(probe_, s_.host->windows(), s_.handle, forced); },
                       choice.selection,
                       *s_.model,
                       clock_};
  auto result = run_cycle(context);
  // Cleared before the report, so the organizer is no longer marked busy when the end of the cycle
  // is announced.
  in.busy.store(false, std::memory_order_release);
  report(result);
}

void OrganizerWorker::sweep(bool forced, const std::filesystem::path& root) {
  auto text = s_.registry->with_root(s_.root_id, [](store::CorpusStore& store) {
    return store.dot_read(kOrganizerFileName);
  });
  // A failed read gives the empty state, in which no note is settled, so each fileable note whose
  // facts can be read is queued.
  OrganizerFile state = OrganizerFile::parse(text ? *text : std::string("{}"));

  std::vector<std::string> listed;
  collect_markdown(root, "wiki", listed);
  std::vector<std::filesystem::path> regular;
  std::vector<std::filesystem::path> extra;
  bool blanked = false;
  for (const auto& rel : listed) {
    if (!is_fileable_path(rel)) continue;
    auto facts = organizer::read_note_facts(root, rel, clock_);
    if (!facts) continue;
    auto known = state.notes.find(note_key(facts->id, rel));
    // Both halves must match the current body: filing settled or proposed, and enrichment handled.
    // A note with body hash h2 and `hash` h2 but `proposed.enrich` h1 is queued again.
    const bool done = known != state.notes.end() &&
                      (known->second.hash == facts->body_hash || known->second.proposed.file == facts->body_hash) &&
                      known->second.proposed.enrich == facts->body_hash;
    if (!done) {
      regular.push_back(root / rel);
      continue;
    }
    // A requested run also takes up settled notes that still lack one of
    // their enrichment fields, forgetting that they were settled.
    if (!forced || facts->locked || facts->secure || !lacks_enrichment(*facts)) continue;
    extra.push_back(root / rel);
    // Forgetting the hashes in the saved state keeps the note due at later sweeps too, should this
    // run not get to it.
    known->second.hash.clear();
    known->second.proposed.enrich.clear();
    blanked = true;
  }
  if (blanked) {
    // Saved only into the vault it was read from, should the active vault
    // have been switched meanwhile.
    (void)s_.registry->with_root(s_.root_id, [&](store::CorpusStore& store) -> base::Status {
      if (store.root() != root) return base::fail(std::string(kVaultChangedSentence));
      return save_organizer_file(store, state);
    });
  }
  regular.insert(regular.end(), extra.begin(), extra.end());
  s_.handle.enqueue(root, regular);
  if (!regular.empty()) {
    std::size_t queued = 0;
    {
      std::lock_guard pending(s_.handle.inner().pending_mutex);
      // The whole queue is counted: with three notes already waiting and two others found, the
      // window is told five.
      queued = s_.handle.inner().pending.size();
    }
    report_progress(s_.handle, progress_queued(queued));
  }
  // Set even when the sweep queued nothing, so that the pass does not stop at the empty queue but
  // goes on to a cycle.
  cycle_owed_ = true;
}

void OrganizerWorker::report(const base::Result<CycleOutcome>& result) {
  OrganizerInner& in = s_.handle.inner();
  if (!result) {
    {
      std::lock_guard status(in.status_mutex);
      in.status.last_error = result.error();
    }
    report_progress(s_.handle, progress_failed());
    // A failed cycle still owes its work; it is tried again no sooner than
    // the retry, never straight away.
    retry_from_ = clock_.steady_now();
    return;
  }
  const CycleOutcome& outcome = *result;
  report_progress(s_.handle, progress_end({outcome.applied, outcome.proposals, outcome.requeued, outcome.secure_count,
                                           outcome.stopped}));
  const base::SteadyTime now = clock_.steady_now();
  if (outcome.requeued > 0) {
    retry_from_ = now;
  } else {
    retry_from_.reset();
  }
  bool offline = false;
  std::size_t secure = 0;
  {
    std::lock_guard status(in.status_mutex);
    offline = in.status.model_offline;
    secure = in.status.secure_skipped.size();
  }
  // A change of status is news as well: a cycle that changed nothing but leaves three skipped
  // secure notes where two were last seen still sends the event.
  if (outcome.changed || seen_model_offline_ != offline || seen_secure_skipped_ != secure) {
    s_.host->emit_to_main(kBrainJournalEvent, base::OrderedJson(nullptr));
  }
  if (outcome.applied > 0) s_.host->emit_corpus_changed();
  if (outcome.model_unreachable) {
    // The current step sets this wait and the following one is stored for the next failure: a step
    // of 60 at second 100 waits until 160. A cycle that reaches the model returns to the first
    // step.
    backoff_until_ = now + std::chrono::seconds(backoff_secs_);
    backoff_secs_ = next_backoff_secs(backoff_secs_);
  } else {
    backoff_until_.reset();
    backoff_secs_ = kFirstBackoffSecs;
  }
  // The debt is settled by any cycle that returned an outcome, even one that was stopped.
  cycle_owed_ = false;
  seen_model_offline_ = offline;
  seen_secure_skipped_ = secure;
}

void spawn_organizer(WorkerServices services) {
  OrganizerInner& in = services.handle.inner();
  // Testing and setting in one step lets only one of two simultaneous calls start a thread; the
  // other returns before it touches the sink, the sweep or the hold.
  if (in.running.exchange(true, std::memory_order_acq_rel)) return;
  // The sink does not keep the host alive; once the host is gone, payloads are dropped.
  std::weak_ptr<WorkerHost> host = services.host;
  services.handle.set_progress_sink([host](const base::OrderedJson& payload) {
    if (auto alive = host.lock()) alive->emit_to_main(kProgressEvent, payload);
  });
  const base::SteadyTime now = in.clock.steady_now();
  {
    std::lock_guard sweep(in.sweep_mutex);
    in.sweep_requested_at = now;
  }
  {
    std::lock_guard hold(in.hold_mutex);
    in.hold_until = now + kStartHold;
  }
  // The loop has no exit, so the thread is detached, not joined, and owns the services from here
  // on. The request and the hold are stored before it starts, so its first decision sees both.
  std::thread([services = std::move(services)]() mutable {
    OrganizerWorker worker(std::move(services));
    worker.run_forever();
  }).detach();
}

}  // namespace organizer
