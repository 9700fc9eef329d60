/*
 * Runs one pass over the organizer's queue, asking a model how to file and annotate notes and
 * handing the answers to the write helpers. Record wraps the queue, flags and status shared with
 * other threads, taking a lock for a single access and never across a model call. The organizer
 * file is parsed once into `state`, which every later step reads and changes, so a step must see
 * the entries left by the one before it. Filing comes before enrichment because a move changes the
 * path that enrichment works on. After the loop come the area index and then the closing status
 * update.
 */
#include "organizer/organizer_cycle.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/ulid.h"
#include "organizer/area_index.h"
#include "organizer/enrichment_write.h"
#include "organizer/filing_write.h"
#include "organizer/note_facts.h"
#include "organizer/organizer_file.h"
#include "organizer/organizer_handle.h"
#include "platform/beneath.h"
#include "store/corpus_state.h"
#include "store/paths.h"

namespace organizer {

namespace {

// The pass's reach into the shared record, one cell at a time.
class Record {
 public:
  Record(const OrganizerHandle& handle, base::Clock& clock) : inner_(handle.inner()), clock_(clock) {}

  bool librarian_off() const { return inner_.librarian_off.load(std::memory_order_acquire); }
  bool stop_requested() const { return inner_.stop_requested.load(std::memory_order_acquire); }
  TrustLevel trust() const {
    std::lock_guard lock(inner_.trust_mutex);
    return inner_.trust;
  }
  // Copies the paths and leaves the queue as it is; a path leaves it through take, or through
  // discard_all. Sorting happens after the lock is released and makes the order independent of the
  // container's.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> paths;
    {
      std::lock_guard lock(inner_.pending_mutex);
      for (const auto& [path, at] : inner_.pending) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  void take(const std::string& path) {
    std::lock_guard lock(inner_.pending_mutex);
    inner_.pending.erase(path);
  }
  void requeue(const std::string& path) {
    std::lock_guard lock(inner_.pending_mutex);
    // The time is set to now even when the path is already queued, so a requeued note counts as
    // freshly changed.
    inner_.pending.insert_or_assign(path, clock_.steady_now());
  }
  // The Librarian was switched off: nothing queued or skipped is kept.
  void discard_all() {
    {
      std::lock_guard lock(inner_.pending_mutex);
      inner_.pending.clear();
    }
    std::lock_guard lock(inner_.status_mutex);
    inner_.status.secure_skipped.clear();
  }
  void skipped_secure(const std::string& path, bool skipped) {
    std::lock_guard lock(inner_.status_mutex);
    if (skipped) {
      inner_.status.secure_skipped.insert(path);
    } else {
      inner_.status.secure_skipped.erase(path);
    }
  }
  void write_failed(const std::string& error) {
    std::lock_guard lock(inner_.status_mutex);
    inner_.status.last_error = error;
  }
  void model_offline(const std::string& error) {
    std::lock_guard lock(inner_.status_mutex);
    inner_.status.model_offline = true;
    inner_.status.last_error = error;
  }
  void finish(const std::filesystem::path& root, const CycleOutcome& outcome) {
    const std::string now = now_rfc3339(clock_);
    std::lock_guard lock(inner_.status_mutex);
    inner_.status.last_run_at = now;
    // Hints for notes that were deleted or renamed since they were skipped would otherwise linger,
    // as their old paths may never be queued again. A path that no longer resolves inside the root
    // is dropped as well.
    std::erase_if(inner_.status.secure_skipped, [&](const std::string& rel) {
      auto place = store::resolve_in_root(root, rel);
      return !place || !platform::files::stat_at(*place);
    });
    inner_.status.model_offline = outcome.model_unreachable;
    // An earlier error survives until a pass ends with the model reachable and no failed writes. A
    // pass with errors == 1 therefore keeps the text write_failed stored.
    if (!outcome.model_unreachable && outcome.errors == 0) inner_.status.last_error.reset();
  }

 private:
  OrganizerInner& inner_;
  base::Clock& clock_;
};

base::OrderedJson start_payload(std::size_t total) {
  base::OrderedJson payload = base::OrderedJson::object();
  payload["phase"] = "start";
  payload["total"] = total;
  return payload;
}

base::OrderedJson note_payload(const std::string& title, const std::string& rel) {
  base::OrderedJson payload = base::OrderedJson::object();
  payload["phase"] = "note";
  payload["rel"] = rel;
  payload["title"] = title;
  return payload;
}

std::int64_t cycle_journal_ms(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
}

// Two hashes can settle filing: `hash` records a body already handled, `proposed.file` one with a
// filing proposal. If the body hash is now B while both fields hold A, the note is open for filing
// again.
bool filing_settled(const NoteState* state, const std::string& body_hash) {
  return state != nullptr && (state->hash == body_hash || state->proposed.file == body_hash);
}

// `hash` is not consulted here, because a note whose filing is settled may still need its summary,
// tags and links.
bool enrichment_settled(const NoteState* state, const std::string& body_hash) {
  return state != nullptr && state->proposed.enrich == body_hash;
}

const NoteState* find_state(const OrganizerFile& file, const std::string& key) {
  auto found = file.notes.find(key);
  return found == file.notes.end() ? nullptr : &found->second;
}

// Areas come from the folders present now combined with the configured person groups, so the model
// can be offered no area outside that list.
std::vector<FilingArea> vault_filing_areas(const std::filesystem::path& root, const OrganizerSettings& settings) {
  return filing_areas(list_areas(root), settings.rules.groups);
}

std::vector<LinkableNote> vault_linkable_notes(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  collect_markdown(root, "wiki", paths);
  std::vector<LinkableNote> notes;
  for (auto& [path, name] : fileable_notes(paths, root)) notes.push_back({std::move(path), std::move(name)});
  sort_linkable(notes);
  return notes;
}

}  // namespace

base::Result<CycleOutcome> run_cycle(const CycleContext& c) {
  Record record(c.handle, c.clock);
  // The root "default" is the active vault, which a switch re-points while
  // a pass may run: the pass stops writing as soon as it notices, so the
  // memory of one vault is never saved into another.
  auto vault_switched = [&] {
    auto current = c.registry.default_root_path();
    // A root path that cannot be read counts as a switch, so doubt stops the pass instead of
    // letting it write.
    return !current || *current != c.root;
  };
  const std::string model_id = c.handle.model_id();
  // Settings are fixed for the whole pass, while trust, the off switch and the stop flag are read
  // again as it proceeds.
  const OrganizerSettings settings = load_settings(c.registry, c.root_id, c.handle);
  CycleOutcome out;
  if (record.librarian_off()) {
    record.discard_all();
    return out;
  }
  // Unlike the off switch, trust level Off keeps the queue, so the notes are still waiting when
  // trust is raised.
  if (record.trust() == TrustLevel::Off) return out;

  auto text =
      c.registry.with_root(c.root_id, [](store::CorpusStore& store) { return store.dot_read(kOrganizerFileName); });
  if (!text) return base::fail(std::move(text.error()));
  OrganizerFile state = OrganizerFile::parse(*text);

  const std::vector<std::string> paths = record.snapshot();
  report_progress(c.handle, start_payload(paths.size()));

  // Both lists need a walk of the vault, so they are built when the first note needs them and
  // reused for the rest of the pass. Notes moved later in the pass do not refresh `linkable`.
  std::optional<std::vector<FilingArea>> areas;
  std::optional<std::vector<LinkableNote>> linkable;
  for (const std::string& queued : paths) {
    if (record.librarian_off()) {
      record.discard_all();
      return out;
    }
    if (record.stop_requested()) {
      out.stopped = true;
      // The loop goes on instead of breaking so that the remaining notes are counted. If the stop
      // is seen at the third of ten notes and stays set, `requeued` grows by 8. None was taken, so
      // none has to be put back.
      ++out.requeued;
      continue;
    }
    // The gate is asked again for each note, so a pass may skip some notes and resume with later
    // ones if the gate reopens. The skipped ones remain queued.
    if (record.trust() == TrustLevel::Off || !c.may_work()) {
      ++out.requeued;
      continue;
    }
    // The path leaves the queue before the note is read. A change queued while the work is under
    // way then adds a fresh entry, which a removal at the end would have wiped out.
    record.take(queued);
    std::string rel = queued;
    auto facts = organizer::read_note_facts(c.root, rel, c.clock);
    if (!facts) {
      // A note that cannot be read can no longer be shown as a secure hint.
      record.skipped_secure(rel, false);
      continue;
    }
    // The key is worked out once and stays in use after a move changes `rel`, so filing and
    // enrichment update the same entry.
    const std::string key = note_key(facts->id, rel);
    const NoteState* known = find_state(state, key);
    if (facts->locked) {
      record.skipped_secure(rel, false);
      ++out.locked_count;
      continue;
    }
    if (facts->secure) {
      // A hint the user dismissed for exactly this text stays dismissed;
      // a note marked secure in its own front matter is always reported.
      if (!facts->marked_secure && known != nullptr && known->secure_dismissed == facts->hash) {
        record.skipped_secure(rel, false);
        continue;
      }
      // Secure notes end here, before any prompt is built, so their text is not sent to the model.
      ++out.secure_count;
      record.skipped_secure(rel, true);
      continue;
    }
    record.skipped_secure(rel, false);
    // With a quiet period of 60 s, a note changed 20 s ago goes back to the queue, while one
    // changed exactly 60 s ago is processed.
    if (facts->modified_ago < settings.quiet_period.as_nanoseconds()) {
      record.requeue(rel);
      ++out.requeued;
      continue;
    }
    // Both halves must be settled for this body. An intake note with a filing proposal but no
    // enrichment still goes on, and the check below skips just the filing part.
    if (filing_settled(known, facts->body_hash) && enrichment_settled(known, facts->body_hash)) continue;

    report_progress(c.handle, note_payload(facts->title, rel));

    // The model-offline exit: this note waits, the loop ends.
    auto offline = [&](const std::string& error) {
      out.model_unreachable = true;
      record.requeue(rel);
      ++out.requeued;
      record.model_offline(error);
    };

    if (rel.starts_with(kIntakePrefix) && !filing_settled(known, facts->body_hash)) {
      if (!areas) areas = vault_filing_areas(c.root, settings);
      // With no area to offer, filing is passed over without marking it settled, and enrichment
      // still runs.
      if (!areas->empty()) {
        auto reply = c.model.ask(c.selection, filing_prompt(facts->title, facts->body, facts->fields, *areas,
                                                            settings.rules.filing));
        if (!reply) {
          offline(reply.error());
          break;
        }
        auto answer = parse_filing_answer(*reply, *areas);
        if (!answer) {
          // No decision: this body counts as handled for filing.
          NoteState& note = state.notes[key];
          note.hash = facts->body_hash;
          note.processed_at = now_rfc3339(c.clock);
          note.proposed.file.clear();
          // The old proposal's journal row is taken out of the entry before the save, so the file
          // no longer points to a row that is being dismissed. An empty id is harmless: the
          // dismissal returns false and the save still happens.
          std::string row = std::exchange(note.proposed.file_row, std::string());
          if (vault_switched()) return out;
          auto saved = dismiss_row_and_save(c.registry, c.root_id, row, state, c.clock, &c.root);
          // A switch can also happen between the check above and the save, which then refuses
          // because the root differs. That refusal ends the pass quietly, while other errors are
          // returned.
          if (!saved && vault_switched()) return out;
          if (!saved) return base::fail(std::move(saved.error()));
          out.changed = out.changed || *saved;
        } else {
          const std::string row = base::new_ulid(c.clock);
          const std::int64_t ts = cycle_journal_ms(c.clock);
          // Trust is read again here because it may have been lowered while the model was
          // answering. The plan also depends on whether the note has an id.
          const FilingPlan plan =
              plan_filing(record.trust(), answer->confidence, settings.threshold, facts->id.has_value());
          const std::string now = now_rfc3339(c.clock);
          auto filed = apply_filing(c.registry,
                                    FilingWrite{c.root_id, c.root, rel, facts->id, facts->title, facts->body_hash, plan,
                                                *answer, model_id, now, key, row, ts},
                                    state, c.clock);
          if (!filed) {
            if (vault_switched()) return out;
            // A failed write costs this note its turn but not the pass. The count keeps finish
            // from clearing the error text.
            ++out.errors;
            record.write_failed(filed.error());
            continue;
          }
          // The note changed after the model read it, so the answer is dropped and the new text
          // waits for a later pass.
          if (std::holds_alternative<StaleNote>(*filed)) {
            record.requeue(rel);
            ++out.requeued;
            continue;
          }
          const auto& done = std::get<FilingDone>(*filed);
          out.changed = true;
          if (done.result == FilingResult::Proposal) {
            ++out.proposals;
          } else {
            ++out.applied;
          }
          if (done.result == FilingResult::Moved) {
            // Enrichment below must use the new path and the facts as they stand after the move,
            // since the body hash and fields taken earlier may no longer match the file.
            rel = done.new_rel;
            facts = organizer::read_note_facts(c.root, rel, c.clock);
            if (!facts) continue;
          }
        }
      }
    }

    // Enrichment.
    known = find_state(state, key);
    // The entry was looked up again just above because filing may have created or changed it; the
    // earlier pointer could still be null for a note that was new to the file.
    if (enrichment_settled(known, facts->body_hash)) continue;
    const std::vector<std::string> writable =
        writable_fields(facts->fields, known == nullptr ? nullptr : &known->last_fields);
    // No field may be written, so a model call would be wasted. The body is marked as enriched,
    // and old enrichment proposals are dismissed.
    if (writable.empty()) {
      if (vault_switched()) return out;
      auto settled = settle_enrichment(c.registry, c.root_id, state, key, facts->body_hash, now_rfc3339(c.clock),
                                       c.clock, &c.root);
      if (!settled && vault_switched()) return out;
      if (!settled) return base::fail(std::move(settled.error()));
      out.changed = out.changed || *settled;
      continue;
    }
    // The filing question may have taken a while, so the switches are checked again before the
    // second one.
    if (record.librarian_off()) {
      record.discard_all();
      return out;
    }
    if (record.stop_requested()) {
      // Here the note was already taken from the queue, so it has to be put back, unlike at the
      // stop check at the top of the loop.
      record.requeue(rel);
      out.stopped = true;
      ++out.requeued;
      continue;
    }
    if (!linkable) linkable = vault_linkable_notes(c.root);
    const auto candidates = candidates_for(*linkable, rel);
    const auto names = rank_note_candidates(facts->title, facts->body, candidates);
    auto reply = c.model.ask(c.selection, annotation_prompt(facts->title, facts->body, names));
    if (!reply) {
      offline(reply.error());
      break;
    }
    const auto answer = parse_annotation_answer(*reply, names);
    // Suggest turns the answers into proposals. The level is read after the reply, so lowering
    // trust during the call still counts.
    const bool apply = record.trust() != TrustLevel::Suggest;
    const std::string now = now_rfc3339(c.clock);
    auto enriched = apply_enrichment(c.registry,
                                     EnrichmentWrite{c.root_id, c.root, rel, facts->id, facts->title, facts->body_hash, key,
                                                     answer, writable, apply, model_id, now},
                                     state, c.clock);
    if (!enriched) {
      if (vault_switched()) return out;
      ++out.errors;
      record.write_failed(enriched.error());
      continue;
    }
    if (std::holds_alternative<StaleNote>(*enriched)) {
      record.requeue(rel);
      ++out.requeued;
      continue;
    }
    const auto& done = std::get<EnrichmentDone>(*enriched);
    out.proposals += done.proposals;
    out.applied += done.applied;
    // `changed` can be true with both counts at zero, when the write altered something without
    // proposing or applying a field.
    out.changed = out.changed || done.proposals > 0 || done.applied > 0 || done.changed;
  }

  const TrustLevel trust = record.trust();
  if (vault_switched()) return out;
  // A stopped pass or a closed gate skips the index step, but an unreachable model does not, as
  // that just breaks the loop.
  if (trust != TrustLevel::Off && !out.stopped && c.may_work()) {
    if (auto indexed = rebuild_area_index(c.registry, c.root_id, c.root, trust, state, out, c.clock); !indexed) {
      if (vault_switched()) return out;
      return base::fail(std::move(indexed.error()));
    }
  }
  // Returns above this point bypass finish, so an abandoned pass leaves the last run time as it
  // was.
  record.finish(c.root, out);
  return out;
}

}  // namespace organizer
