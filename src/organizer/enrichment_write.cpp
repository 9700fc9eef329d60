/*
 * Carries a model's answer about one note into the vault, entirely inside the callback given to
 * with_root. The note is reread and compared first, then its earlier proposals are dismissed, then
 * each field that passes the filters is written or proposed, with a journal row either way. The
 * state file is saved last, so it records the rows and values of the finished pass. A failing step
 * returns at once and undoes nothing.
 */
#include "organizer/enrichment_write.h"

#include <algorithm>

#include "base/ulid.h"
#include "organizer/filer_fields.h"
#include "organizer/note_facts.h"
#include "store/corpus_state.h"
#include "store/journal.h"

namespace organizer {

namespace {

// Wall time, because the stamp counts from the epoch; the cast drops fractions, so 1.2349 s gives
// 1234.
std::int64_t enrichment_journal_ms(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
}

}  // namespace

base::Result<std::variant<StaleNote, EnrichmentDone>> apply_enrichment(store::CorpusState& registry,
                                                                        const EnrichmentWrite& write,
                                                                        OrganizerFile& state, base::Clock& clock) {
  using Outcome = std::variant<StaleNote, EnrichmentDone>;
  return registry.with_root(write.root_id, [&](store::CorpusStore& store) -> base::Result<Outcome> {
    if (store.root() != write.root) return base::fail(std::string(kVaultChangedSentence));
    auto facts = organizer::read_note_facts(store.root(), write.rel, clock);
    if (!facts) return base::fail(std::move(facts.error()));
    // Staleness is a result, not an error, and is returned before the dismissals below, so a
    // changed note keeps its open proposals.
    if (facts->body_hash != write.body_hash) return Outcome(StaleNote{});

    EnrichmentDone done;
    auto existing = state.notes.find(std::string(write.note_key));
    if (existing != state.notes.end()) {
      for (const auto& row : existing->second.proposed.enrich_rows) {
        auto dismissed = dismiss_journal_row(store, row, clock);
        if (!dismissed) return base::fail(std::move(dismissed.error()));
        done.changed = done.changed || *dismissed;
      }
    }

    std::vector<std::string> proposal_rows;
    const auto changes = write.answer ? enrichment_changes(*write.answer)
                                      : std::vector<std::pair<std::string, std::string>>{};
    for (const auto& [field, value] : changes) {
      if (std::find(write.writable.begin(), write.writable.end(), field) == write.writable.end()) continue;
      // Looked up on each turn because writing an earlier field can create the note's entry.
      auto now_state = state.notes.find(std::string(write.note_key));
      const FieldMap* last = now_state == state.notes.end() ? nullptr : &now_state->second.last_fields;
      // The writable list was made before the model was asked, so the field is judged again on the
      // values just read.
      if (!field_is_writable(field, facts->fields, last)) continue;
      auto current = facts->fields.find(field);
      const std::string before = current == facts->fields.end() ? std::string() : current->second;
      if (value == before) continue;

      JournalEntry entry;
      entry.action = "field";
      entry.before = before;
      entry.after = value;
      entry.field = field;
      entry.note_id = std::string(write.rel);
      entry.note_title = std::string(write.title);
      entry.note_ulid = write.id;
      const std::string row = base::new_ulid(clock);
      if (write.apply) {
        if (auto set = set_ai_field(store, write.rel, field, value); !set) return base::fail(std::move(set.error()));
        state.notes[std::string(write.note_key)].last_fields[field] = value;
        entry.status = "applied";
        ++done.applied;
      } else {
        entry.status = std::string(kProposedStatus);
        proposal_rows.push_back(row);
        ++done.proposals;
      }
      if (auto appended = store.journal().append(journal_line(entry, row, enrichment_journal_ms(clock), write.model)); !appended) {
        return base::fail(std::move(appended.error()));
      }
    }

    // Also reached with no usable answer or no changes; the lookup creates an entry for a note not
    // yet recorded.
    NoteState& note = state.notes[std::string(write.note_key)];
    note.hash = std::string(write.body_hash);
    note.proposed.enrich = std::string(write.body_hash);
    // Replaces the row ids dismissed above; after applied writes the list is empty, leaving
    // nothing to withdraw next time.
    note.proposed.enrich_rows = std::move(proposal_rows);
    note.processed_at = std::string(write.now);
    if (auto saved = save_organizer_file(store, state); !saved) return base::fail(std::move(saved.error()));
    return Outcome(done);
  });
}

}  // namespace organizer
