/*
 * Takes changes, requests and settings from the rest of the application into the shared record
 * that the worker reads, one small lock per cell. Changed paths go into the queue with their time;
 * a sweep request or a vault reset first stores its cells and then wakes the worker, so that the
 * worker finds them set. Settings read from the store reach the trust level and the off switch
 * through memos of the value last seen, and a vault reset clears those memos. Progress payloads
 * are built here and handed to the installed sink.
 */
#include "organizer/organizer_handle.h"

#include "base/json.h"
#include "base/unicode.h"
#include "organizer/fileable_path.h"
#include "store/corpus_state.h"
#include "vault/vault_host.h"

namespace organizer {

namespace {

// The part of `path` below `root`, compared by component; none outside it
// (or for the root itself).
std::optional<std::string> below_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator of the root gives an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    // With the root /v, the path /v/wiki/a.md passes and /vault/a.md is refused at the second
    // component, which a comparison of plain text prefixes would let through.
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  std::string rel;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += p->native();
  }
  if (rel.empty()) return std::nullopt;
  std::string text = base::to_valid_utf8(rel);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// With trust on, the worker checks for a sweep request and begins its untimed wait under one hold
// of this lock, so taking the lock here keeps the notification from falling between the two and
// being lost.
void wake_holding_pending(OrganizerInner& inner) {
  std::lock_guard lock(inner.pending_mutex);
  inner.wake.notify_all();
}

}  // namespace

void OrganizerHandle::enqueue(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths) const {
  bool queued = false;
  {
    std::lock_guard lock(inner_->pending_mutex);
    const base::SteadyTime now = inner_->clock.steady_now();
    for (const auto& path : paths) {
      auto rel = below_root(root, path);
      if (!rel || !is_fileable_path(*rel)) continue;
      // A path queued twice stays one entry with the newer time, so repeated saves of a note
      // collapse into one piece of work.
      inner_->pending.insert_or_assign(std::move(*rel), now);
      queued = true;
    }
  }
  if (queued) inner_->wake.notify_all();
}

void OrganizerHandle::nudge_sweep() const {
  {
    std::lock_guard lock(inner_->sweep_mutex);
    // There is one slot for the request: several nudges before the next pass merge into a single
    // sweep, while the counter below still counts each call.
    inner_->sweep_requested_at = inner_->clock.steady_now();
  }
  inner_->sweep_requests.fetch_add(1, std::memory_order_acq_rel);
  wake_holding_pending(*inner_);
}

void OrganizerHandle::set_trust(TrustLevel level) const {
  {
    std::lock_guard lock(inner_->trust_mutex);
    inner_->trust = level;
  }
  // Runs after the trust lock is released, as the nudge takes the sweep and pending locks. Turning
  // trust off wakes nobody; the worker sees it at its next decision.
  if (level != TrustLevel::Off) nudge_sweep();
}

TrustLevel OrganizerHandle::trust() const {
  std::lock_guard lock(inner_->trust_mutex);
  return inner_->trust;
}

void OrganizerHandle::reset_for_vault() const {
  OrganizerInner& in = *inner_;
  {
    std::lock_guard lock(in.pending_mutex);
    in.pending.clear();
  }
  {
    std::lock_guard lock(in.status_mutex);
    in.status = OrganizerStatus{};
  }
  {
    std::lock_guard lock(in.trust_seen_mutex);
    // With the memo cleared, the next settings file that names a trust level is mirrored even when
    // it names the same level as the old vault's file.
    in.trust_seen = kTrustNotSeen;
  }
  {
    std::lock_guard lock(in.brain_seen_mutex);
    in.brain_seen.reset();
  }
  in.librarian_off.store(false, std::memory_order_release);
  in.run_once.store(false, std::memory_order_release);
  in.stop_requested.store(false, std::memory_order_release);
  // One instant serves both cells: a switch at second 100 asks for a sweep at 100 and holds it
  // back until 145. The wake comes last, when both are in place.
  const base::SteadyTime now = in.clock.steady_now();
  {
    std::lock_guard lock(in.sweep_mutex);
    in.sweep_requested_at = now;
  }
  {
    std::lock_guard lock(in.hold_mutex);
    in.hold_until = now + kVaultSwitchHold;
  }
  wake_holding_pending(in);
}

base::Result<std::unique_lock<std::mutex>> OrganizerHandle::hold_transition() const {
  std::unique_lock lock(inner_->transition_mutex);
  // Read only once the lock is held, so a caller that waited behind a switch which broke off sees
  // the mark. The refusal releases the lock on return.
  if (inner_->transition_poisoned.load(std::memory_order_acquire)) {
    return base::fail(std::string(vault::kTransitionLockPoisoned));
  }
  return lock;
}

void OrganizerHandle::set_progress_sink(ProgressSink sink) const {
  std::lock_guard lock(inner_->sink_mutex);
  inner_->progress_sink = std::move(sink);
}

OrganizerStatus OrganizerHandle::status() const {
  std::lock_guard lock(inner_->status_mutex);
  return inner_->status;
}

std::map<std::string, base::SteadyTime, std::less<>> OrganizerHandle::pending() const {
  std::lock_guard lock(inner_->pending_mutex);
  return inner_->pending;
}

std::optional<base::SteadyTime> OrganizerHandle::sweep_requested_at() const {
  std::lock_guard lock(inner_->sweep_mutex);
  return inner_->sweep_requested_at;
}

std::optional<base::SteadyTime> OrganizerHandle::hold_until() const {
  std::lock_guard lock(inner_->hold_mutex);
  return inner_->hold_until;
}

std::uint64_t OrganizerHandle::sweep_requests() const {
  return inner_->sweep_requests.load(std::memory_order_acquire);
}

std::string OrganizerHandle::model_id() const {
  std::lock_guard lock(inner_->model_mutex);
  return inner_->model_id;
}

void report_progress(const OrganizerHandle& handle, const base::OrderedJson& payload) {
  OrganizerInner& in = handle.inner();
  std::lock_guard lock(in.sink_mutex);
  // Calling an empty std::function throws, hence the test. As the sink runs under the lock,
  // replacing it waits until a payload in delivery is through.
  if (in.progress_sink) in.progress_sink(payload);
}

base::OrderedJson progress_queued(std::size_t queued) {
  base::OrderedJson out = base::OrderedJson::object();
  out["phase"] = "queued";
  out["queued"] = queued;
  return out;
}

base::OrderedJson progress_end(const CycleCounts& counts) {
  base::OrderedJson out = base::OrderedJson::object();
  out["applied"] = counts.applied;
  out["phase"] = "end";
  out["proposals"] = counts.proposals;
  out["requeued"] = counts.requeued;
  out["secureSkipped"] = counts.secure_skipped;
  out["stopped"] = counts.stopped;
  return out;
}

base::OrderedJson progress_failed() {
  base::OrderedJson out = base::OrderedJson::object();
  // A failed cycle has the same phase as a finished one; a listener tells them apart by this
  // member, which stands in place of the counts.
  out["error"] = true;
  out["phase"] = "end";
  return out;
}

// The stored handle shares ownership of the record, so the count is still there to be lowered in
// the destructor, whatever happens to other copies.
ForegroundUse::ForegroundUse(OrganizerHandle handle) : handle_(std::move(handle)) {
  handle_.inner().foreground_uses.fetch_add(1, std::memory_order_acq_rel);
}

ForegroundUse::~ForegroundUse() { handle_.inner().foreground_uses.fetch_sub(1, std::memory_order_acq_rel); }

OrganizerSettings load_settings(store::CorpusState& registry, std::string_view root_id,
                                const OrganizerHandle& handle) {
  std::string text = "{}";
  {
    auto read = registry.with_root(root_id, [](store::CorpusStore& store) { return store.dot_read("settings"); });
    if (read) text = std::move(*read);
  }
  OrganizerSettings settings = parse_settings(text);
  OrganizerInner& in = handle.inner();
  if (settings.trust) {
    std::lock_guard seen_lock(in.trust_seen_mutex);
    const auto level = static_cast<std::uint8_t>(*settings.trust);
    // Compared with the memo, not with the trust in force: if the file says A and a command then
    // sets B, rereading the unchanged file leaves B. Only a different level in the file overrides
    // it.
    if (in.trust_seen != level) {
      in.trust_seen = level;
      std::lock_guard trust_lock(in.trust_mutex);
      in.trust = *settings.trust;
    }
  }
  {
    std::lock_guard lock(in.brain_seen_mutex);
    // An empty memo equals neither true nor false, so the first read after a reset sets the switch
    // either way.
    if (in.brain_seen != settings.brain_enabled) {
      in.brain_seen = settings.brain_enabled;
      in.librarian_off.store(!settings.brain_enabled, std::memory_order_release);
    }
  }
  return settings;
}

}  // namespace organizer
