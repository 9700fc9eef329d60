/*
 * Turns a filing plan into changes to one note, its journal and the organizer's state, all inside
 * the callback given to with_root. The note is reread and compared before anything is written. The
 * journal entry is drafted first, completed once the note's fields or place have changed, and
 * appended after the older proposal is dismissed. The state file comes last, so it describes only
 * steps that succeeded; an earlier failure returns without undoing what was done.
 */
#include "organizer/filing_write.h"

#include <fmt/format.h>

#include "organizer/filer_fields.h"
#include "organizer/note_facts.h"
#include "organizer/note_filing.h"
#include "store/corpus_state.h"
#include "store/journal.h"

namespace organizer {

base::Result<std::variant<StaleNote, FilingDone>> apply_filing(store::CorpusState& registry, const FilingWrite& write,
                                                                OrganizerFile& state, base::Clock& clock) {
  using Outcome = std::variant<StaleNote, FilingDone>;
  return registry.with_root(write.root_id, [&](store::CorpusStore& store) -> base::Result<Outcome> {
    if (store.root() != write.root) return base::fail(std::string(kVaultChangedSentence));
    auto facts = organizer::read_note_facts(store.root(), write.rel, clock);
    if (!facts) return base::fail(std::move(facts.error()));
    if (facts->body_hash != write.body_hash) return Outcome(StaleNote{});

    // One text serves both the note and last_fields, so the recorded value matches the written one
    // exactly.
    const std::string confidence = confidence_text(write.answer.confidence);
    JournalEntry entry;
    entry.note_id = std::string(write.rel);
    entry.note_title = std::string(write.title);
    entry.note_ulid = write.id;
    entry.confidence = write.answer.confidence;
    // Follows the confidence, not whether the plan acts, so a proposal describes the same change
    // that acting would have made.
    if (write.plan.below) {
      auto suggested = facts->fields.find("suggested_area");
      entry.action = "field";
      entry.field = "suggested_area";
      entry.before = suggested == facts->fields.end() ? std::string() : suggested->second;
      entry.after = write.answer.area;
    } else {
      // A move is journalled as folders: "wiki/_inbox/a.md" filed under "Work" gives "wiki/_inbox"
      // before and "wiki/Work" after.
      std::size_t slash = write.rel.rfind('/');
      entry.action = "file";
      entry.area = write.answer.area;
      entry.before = std::string(slash == std::string_view::npos ? std::string_view() : write.rel.substr(0, slash));
      entry.after = fmt::format("wiki/{}", write.answer.area);
    }

    FilingDone done{write.plan.act ? write.plan.result : FilingResult::Proposal, {}};
    if (done.result == FilingResult::FieldsWritten) {
      if (auto set = set_ai_field(store, write.rel, "suggested_area", write.answer.area); !set) {
        return base::fail(std::move(set.error()));
      }
      if (auto set = set_ai_field(store, write.rel, "area_confidence", confidence); !set) {
        return base::fail(std::move(set.error()));
      }
    } else if (done.result == FilingResult::Moved) {
      // These must precede file_note, which is handed only the path and not the chosen area.
      for (auto [field, value] : {std::pair<std::string_view, std::string_view>{"area", write.answer.area},
                                  {"filed_by", write.model},
                                  {"filed_at", write.now}}) {
        if (auto set = set_ai_field(store, write.rel, field, value); !set) return base::fail(std::move(set.error()));
      }
      auto moved = file_note(store, write.rel);
      if (!moved) return base::fail(std::move(moved.error()));
      // The old path no longer fits after the move, so the new one is looked up by id for both the
      // result and the journal entry.
      auto new_rel = store.resolve_note_rel(moved->id);
      if (!new_rel) return base::fail(std::move(new_rel.error()));
      done.new_rel = *new_rel;
      entry.note_id = *new_rel;
    }
    entry.status = done.result == FilingResult::Proposal ? std::string(kProposedStatus) : std::string("applied");

    // An older filing proposal is closed before the new row is appended, whatever the new outcome
    // is.
    if (auto known = state.notes.find(std::string(write.note_key)); known != state.notes.end()) {
      auto dismissed = dismiss_journal_row(store, known->second.proposed.file_row, clock);
      if (!dismissed) return base::fail(std::move(dismissed.error()));
    }
    if (auto appended = store.journal().append(journal_line(entry, write.row, write.ts_ms, write.model)); !appended) {
      return base::fail(std::move(appended.error()));
    }
    NoteState& note = state.notes[std::string(write.note_key)];
    note.hash = std::string(write.body_hash);
    note.processed_at = std::string(write.now);
    // Cleared for every outcome, because the old row has been dismissed; only a new proposal sets
    // it again.
    note.proposed.file_row.clear();
    switch (done.result) {
      case FilingResult::Proposal:
        note.proposed.file = std::string(write.body_hash);
        note.proposed.file_row = std::string(write.row);
        break;
      case FilingResult::FieldsWritten:
        // Remembers what was put into the note, so later runs can compare its fields with these
        // values.
        note.last_fields["suggested_area"] = write.answer.area;
        note.last_fields["area_confidence"] = confidence;
        note.proposed.file.clear();
        break;
      case FilingResult::Moved:
        note.area = write.answer.area;
        note.proposed.file.clear();
        break;
    }
    if (auto saved = save_organizer_file(store, state); !saved) return base::fail(std::move(saved.error()));
    return Outcome(std::move(done));
  });
}

}  // namespace organizer
