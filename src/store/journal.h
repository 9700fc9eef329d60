#pragma once
// The vault's action journal, .velkin/brain-journal.jsonl: one JSON object
// per line, written by the organizer, the front end and the repairs. The
// store appends lines as given (trimmed), reads the whole text back, and
// prunes old actions. Lines with one `id` belong to one action and are kept
// or dropped together, as their last line decides: an action still
// "proposed" is always kept, any other is dropped once its `ts` (Unix ms) is
// older than the cut-off. Lines that are not such objects are always kept.
// The store's side is Journal, reached through CorpusStore::journal().
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "store/corpus_store.h"

namespace store {

inline constexpr std::string_view kJournalRel = ".velkin/brain-journal.jsonl";
inline constexpr std::string_view kJournalMultiLineRefusal = "a journal entry must be a single line";

// What the last line of an action says.
struct JournalDecision {
  std::string status;  // empty when missing or not a string
  std::int64_t ts = 0;  // 0 when missing, not an integer, or beyond int64
};

using JournalDecisions = std::unordered_map<std::string, JournalDecision>;

// Records the line's decision under its `id` (a later line replaces an
// earlier one); lines that are not objects with a string `id` are ignored.
void journal_note_line(std::string_view line, JournalDecisions& decisions);

// Whether the prune keeps the line, given every action's deciding line and
// the cut-off time in Unix milliseconds.
bool journal_keeps_line(std::string_view line, const JournalDecisions& decisions, std::int64_t cutoff_ms);

// The journal of one store (journal.cpp): a view over it, holding nothing of
// its own.
class Journal {
 public:
  explicit Journal(CorpusStore& store) noexcept : store_(store) {}

  // Appends one entry line (trimmed) to .velkin/brain-journal.jsonl under
  // its lock file. Errors: the write guards, "a journal entry must be a
  // single line", lock texts, "couldn't read the existing file: {}", write errors.
  base::Status append(std::string_view line);
  // The journal's whole text; empty when it is missing or unreadable.
  base::Result<std::string> read() const;
  // Drops the actions decided more than `keep_days` days ago (never those
  // still proposed); returns the number of lines removed.
  base::Result<std::uint64_t> prune(std::uint32_t keep_days);

 private:
  CorpusStore& store_;
};

inline Journal CorpusStore::journal() { return Journal(*this); }

}  // namespace store
