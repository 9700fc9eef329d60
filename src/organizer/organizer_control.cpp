/*
 * Lets commands steer the organizer's worker and edit its saved memory. The control calls change
 * flags in the shared OrganizerInner; set_trust, set_brain and run_once then wake the worker,
 * while stop leaves its flag to be noticed. status and secure_hints start from a copy of the
 * handle's status, so its lock is not held while the registry or notes are read. dismiss_secure
 * and learn_field load, change and save the organizer file inside one with_root call, and
 * dismiss_secure touches the live status after that save succeeds.
 */
#include "organizer/organizer_control.h"

#include <fmt/format.h>

#include "base/json.h"
#include "organizer/fileable_path.h"
#include "organizer/note_facts.h"
#include "organizer/organizer_file.h"
#include "organizer/organizer_handle.h"
#include "store/corpus_state.h"

namespace organizer {

namespace {

// Notifying under pending_mutex closes a gap: a waiter that tests its condition under this mutex
// cannot see the old flags, miss the notification and then go to sleep. Callers set their flags
// first, so a woken thread finds them changed.
void wake_worker(OrganizerInner& in) {
  std::lock_guard pending(in.pending_mutex);
  in.wake.notify_all();
}

}  // namespace

base::OrderedJson to_json(const SecureHint& hint) {
  base::OrderedJson out = base::OrderedJson::object();
  out["rel"] = hint.rel;
  out["title"] = hint.title;
  out["flagged"] = hint.flagged;
  return out;
}

base::Status set_trust(const OrganizerHandle& handle, std::string_view level) {
  auto parsed = trust_from_name(level);
  if (!parsed) return base::fail(fmt::format("unknown trust level: {}", level));
  handle.set_trust(*parsed);
  wake_worker(handle.inner());
  return {};
}

void set_brain(const OrganizerHandle& handle, bool enabled) {
  OrganizerInner& in = handle.inner();
  // The flag is stored inverted, so enabled = true writes false. The release store pairs with the
  // acquire load in Record::librarian_off.
  in.librarian_off.store(!enabled, std::memory_order_release);
  if (enabled) {
    // The sweep time is set before the wake below; switching off leaves an earlier request time
    // untouched.
    std::lock_guard sweep(in.sweep_mutex);
    in.sweep_requested_at = in.clock.steady_now();
  }
  wake_worker(in);
}

base::Status stop(const OrganizerHandle& handle) {
  OrganizerInner& in = handle.inner();
  if (!in.running.load(std::memory_order_acquire)) return base::fail(std::string(kNotRunningSentence));
  in.stop_requested.store(true, std::memory_order_release);
  // A run asked for before the stop is cancelled too, otherwise it would still stand once the
  // current pass had ended.
  in.run_once.store(false, std::memory_order_release);
  return {};
}

base::Status run_once(const OrganizerHandle& handle) {
  OrganizerInner& in = handle.inner();
  if (!in.running.load(std::memory_order_acquire)) return base::fail(std::string(kNotRunningSentence));
  in.run_once.store(true, std::memory_order_release);
  wake_worker(in);
  return {};
}

base::OrderedJson status(const OrganizerHandle& handle, store::CorpusState& registry) {
  OrganizerInner& in = handle.inner();
  // The values below are gathered under separate locks and atomics, so the reply is not one
  // consistent instant: `queued` may already differ from what `busy` describes.
  const OrganizerStatus copy = handle.status();
  bool running = in.running.load(std::memory_order_acquire);
  if (running) {
    auto guard = registry.lock();
    if (!guard) {
      // A registry that cannot be locked reports not running instead of failing the whole command.
      // The same result follows when the default root has no store or its store is unrestricted.
      running = false;
    } else {
      auto store = (*guard)->root((*guard)->default_root_id);
      running = store && !(*store)->unrestricted();
    }
  }
  const TrustLevel trust = handle.trust();
  std::size_t queued = 0;
  {
    std::lock_guard pending(in.pending_mutex);
    queued = in.pending.size();
  }
  base::OrderedJson out = base::OrderedJson::object();
  out["running"] = running;
  out["trust"] = std::string(trust_name(trust));
  out["queued"] = queued;
  out["lastRunAt"] = base::value_or_null(copy.last_run_at);
  out["lastError"] = base::value_or_null(copy.last_error);
  out["secureSkipped"] = copy.secure_skipped.size();
  out["modelOffline"] = copy.model_offline;
  out["busy"] = in.busy.load(std::memory_order_acquire);
  return out;
}

base::Result<std::vector<SecureHint>> secure_hints(const OrganizerHandle& handle, store::CorpusState& registry) {
  const auto skipped = handle.status().secure_skipped;
  auto root_id = registry.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  return registry.with_root(*root_id, [&](store::CorpusStore& store) -> base::Result<std::vector<SecureHint>> {
    std::vector<SecureHint> hints;
    for (const auto& rel : skipped) {
      if (!is_fileable_path(rel)) continue;
      auto facts = organizer::read_note_facts(store.root(), rel, handle.inner().clock);
      // The skipped set may be out of date, so the note is read again: one that has become
      // unreadable or is no longer secure drops out of the list.
      if (!facts || !facts->secure) continue;
      hints.push_back({rel, facts->title, facts->marked_secure});
    }
    return hints;
  });
}

base::Status dismiss_secure(const OrganizerHandle& handle, store::CorpusState& registry, std::string_view rel) {
  if (!is_fileable_path(rel)) return base::fail(fmt::format("not a reviewable note: {}", rel));
  auto root_id = registry.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  auto saved = registry.with_root(*root_id, [&](store::CorpusStore& store) -> base::Status {
    auto facts = organizer::read_note_facts(store.root(), rel, handle.inner().clock);
    if (!facts) return base::fail(std::move(facts.error()));
    if (facts->marked_secure) return base::fail(std::string(kMarkedSecureSentence));
    auto state = load_organizer_file(store);
    if (!state) return base::fail(std::move(state.error()));
    // The hash of the current text is stored, not a plain yes. run_cycle compares it with the
    // note's hash, so an edit that changes the hash brings the hint back. The subscript creates
    // the entry if the note had none.
    state->notes[note_key(facts->id, rel)].secure_dismissed = facts->hash;
    return save_organizer_file(store, *state);
  });
  // On failure the hint stays in the live status, matching the file that still lacks the
  // dismissal.
  if (!saved) return saved;
  OrganizerInner& in = handle.inner();
  std::lock_guard status(in.status_mutex);
  in.status.secure_skipped.erase(std::string(rel));
  return {};
}

base::Status learn_field(store::CorpusState& registry, std::string_view note, std::string_view key,
                         std::string_view value) {
  auto root_id = registry.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  return registry.with_root(*root_id, [&](store::CorpusStore& store) -> base::Status {
    auto state = load_organizer_file(store);
    if (!state) return base::fail(std::move(state.error()));
    state->notes[std::string(note)].last_fields[std::string(key)] = std::string(value);
    return save_organizer_file(store, *state);
  });
}

}  // namespace organizer
