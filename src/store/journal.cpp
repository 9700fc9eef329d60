/*
 * Stores the action journal as text lines, and removes old actions by the last line written for
 * each `id`. Appending and pruning go through edit_file with an `apply` callback that receives the
 * current text and answers what to store, while reading bypasses it. Pruning runs over the text
 * twice: journal_note_line first collects every action's deciding line, then journal_keeps_line
 * judges each line against that map. Both writers test the store's guards before they resolve a
 * path, and resolve the path anew on each call.
 */
#include "store/readers.h"
#include "base/json.h"
#include "store/journal.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/item_files_internal.h"
#include "store/store_edit.h"
#include "store/paths.h"

namespace store {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// The line's `id` when it is a JSON object with a string `id`.
std::optional<std::pair<std::string, base::Json>> action_line(std::string_view line) {
  // Text that does not parse, or is not an object with a string `id`, gives none. Both callers
  // treat that as "not an action": the first pass ignores such a line and the second keeps it.
  auto parsed = base::parse_strict(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto id = parsed->find("id");
  if (id == parsed->end() || !id->is_string()) return std::nullopt;
  std::string key = id->get<std::string>();
  return std::pair{std::move(key), std::move(*parsed)};
}

// Fields that are missing or of the wrong type keep their defaults. An action without a usable
// `ts` therefore counts as decided at time 0, and goes at the next prune with a positive cut-off
// unless it is still proposed.
JournalDecision decision_of(const base::Json& object) {
  JournalDecision decision;
  if (auto status = object.find("status"); status != object.end() && status->is_string()) {
    decision.status = status->get<std::string>();
  }
  if (auto ts = object.find("ts"); ts != object.end()) {
    // Unsigned values are tested first, so that one beyond int64 leaves `ts` at 0 instead of being
    // converted to a wrong, possibly negative time.
    if (ts->is_number_unsigned()) {
      auto value = ts->get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        decision.ts = static_cast<std::int64_t>(value);
      }
    } else if (ts->is_number_integer()) {
      decision.ts = ts->get<std::int64_t>();
    }
  }
  return decision;
}

}  // namespace

void journal_note_line(std::string_view line, JournalDecisions& decisions) {
  auto action = action_line(line);
  if (!action) return;
  // The whole decision is replaced, not merged: a last line without a `status` clears the
  // "proposed" of an earlier one.
  decisions[action->first] = decision_of(action->second);
}

bool journal_keeps_line(std::string_view line, const JournalDecisions& decisions, std::int64_t cutoff_ms) {
  auto action = action_line(line);
  if (!action) return true;
  auto it = decisions.find(action->first);
  if (it == decisions.end()) return true;
  if (it->second.status == "proposed") return true;
  // A time equal to the cut-off is still kept.
  return it->second.ts >= cutoff_ms;
}

base::Status Journal::append(std::string_view line) {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  // One entry is one line: a line break inside would let one append forge
  // further entries (a fake "proposed" action, say).
  std::string_view entry = base::trim(line);
  if (has_line_break(entry)) return base::fail(std::string(kJournalMultiLineRefusal));
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return base::fail(root.error());
  auto folder = resolve_in_root(*root, ".velkin");
  if (!folder) return base::fail(folder.error());
  // The folder must exist before the edit starts, because the journal's lock file is made beside
  // the journal.
  if (auto made = platform::files::create_folders(*folder); !made) {
    return base::fail(std::error_code(made.error(), std::generic_category()).message());
  }
  auto place = resolve_in_root(*root, kJournalRel);
  if (!place) return base::fail(place.error());
  auto apply = [&](Found& existing) -> base::Outcome<Change> {
    std::string text = existing.value_or("");
    // A last line without its line break would otherwise run into the new entry, making one line
    // that no longer parses and losing both.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += entry;
    text += '\n';
    return Change::replace(std::move(text));
  };
  return edit_status(edit_file(store_, *place, {.read = read_existing(), .apply = apply}));
}

base::Result<std::string> Journal::read() const {
  auto place = resolve_in_root(store_.root(), kJournalRel);
  if (!place) return base::fail(place.error());
  auto bytes = platform::files::read_file_bytes(*place);
  // A missing or unreadable journal is answered as empty text, not as an error; only a refused
  // path fails.
  if (!bytes) return std::string();
  // The journal is shown as text; bytes that are not UTF-8 are shown replaced
  // rather than hiding every entry.
  if (!base::is_valid_utf8(*bytes)) return base::to_valid_utf8(*bytes);
  return std::move(*bytes);
}

base::Result<std::uint64_t> Journal::prune(std::uint32_t keep_days) {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto place = resolve_in_root(store_.root(), kJournalRel);
  if (!place) return base::fail(place.error());
  // No .velkin folder, no journal: nothing to prune, and no lock file can
  // (or need) be made beside it.
  if (auto folder = resolve_in_root(store_.root(), ".velkin"); folder && !platform::files::stat_at(*folder)) return 0;
  std::uint64_t dropped = 0;
  auto apply = [&](Found& bytes) -> base::Outcome<Change> {
    if (!bytes || bytes->empty()) return Change::keep();
    std::int64_t now_s =
        std::chrono::duration_cast<std::chrono::seconds>(store_.clock().wall_now().time_since_epoch()).count();
    // With a clock at 1,000,000,000 s and `keep_days` 1, the cut-off is 1,000,000,000,000 -
    // 86,400,000 = 999,913,600,000 ms. Widening `keep_days` to 64 bits first keeps the product
    // from overflowing.
    std::int64_t cutoff = now_s * 1000 - static_cast<std::int64_t>(keep_days) * kDayMs;

    std::vector<std::string_view> lines = split_lines(*bytes);
    JournalDecisions decisions;
    // This pass must finish before any line is judged, since an early "proposed" line may be
    // settled by a much later one.
    for (std::string_view line : lines) journal_note_line(line, decisions);
    std::string kept;
    for (std::string_view line : lines) {
      if (!journal_keeps_line(line, decisions, cutoff)) {
        ++dropped;
        continue;
      }
      kept += line;
      kept += '\n';
    }
    // Without a dropped line the file is left as it is, not even gaining a missing final line
    // break.
    if (dropped == 0) return Change::keep();
    return Change::replace(std::move(kept));
  };
  // A journal that cannot be read has nothing to prune.
  auto edited = edit_file(store_, *place, {.read = read_if_readable(), .apply = apply});
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return dropped;
}

}  // namespace store
