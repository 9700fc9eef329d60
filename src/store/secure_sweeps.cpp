/*
 * Runs two bulk passes over one store's notes, both ending in Notes::set_secure: one picks notes
 * by keyword, the other takes repair candidates and journals each. Both pass the same write guards
 * first, then read a note's text and parse its block to decide whether it qualifies. The keyword
 * pass ends at the first failed set_secure, while the repair pass collects a sentence per failure
 * and goes on. A repair moves first and journals second, so a failed move leaves no journal line.
 */
#include "store/secure_sweeps.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/journal.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/secure_keywords.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace {

// The out-of-range refusal comes first, so a store that is both out of range and read-only answers
// with that sentence.
base::Status sweep_write_guards(const CorpusStore& store) {
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  return {};
}

// The note's text, or the sentence for a file that cannot be read as text.
base::Result<std::string> sweep_note_text(const CorpusStore& store, std::string_view rel) {
  auto place = store.place(rel);
  if (!place) return base::fail(std::move(place.error()));
  auto bytes = platform::files::read_file_bytes(*place);
  if (!bytes) return base::fail(base::system_error_text(bytes.error()));
  if (!base::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

// Used only as the journal's "after" text; set_secure is not told this folder.
std::string_view sweep_secure_lane(const CorpusStore& store) {
  return store.unrestricted() ? std::string_view("Secure notes") : kContractSecure;
}

}  // namespace

std::vector<std::string> unsecured_wiki_note_rels(const NoteIndex& index) {
  std::vector<std::string> out;
  for (const auto& [id, rel] : index) {
    // The slash in "wiki/_secure/" matters: "wiki/_secured/a.md" still qualifies, while
    // "wiki/_secure/a.md" does not. "wiki/a.MD" fails the ending.
    if (rel.starts_with("wiki/") && !rel.starts_with("wiki/_secure/") && rel.ends_with(".md")) out.push_back(rel);
  }
  return out;
}

base::Result<std::uint64_t> secure_by_keywords(CorpusStore& store) {
  if (auto guarded = sweep_write_guards(store); !guarded) return base::fail(std::move(guarded.error()));
  // Comes after the guards, so a read-only plain folder answers the refusal and not 0.
  if (store.unrestricted()) return 0;
  const std::vector<std::string> keywords = store.librarian_rules().secure_keywords;
  if (keywords.empty()) return 0;

  // The paths are copied out of the index first, so the loop does not walk it while set_secure
  // changes notes.
  std::vector<std::string> rels = unsecured_wiki_note_rels(store.note_index());
  // Sorting fixes which notes are already protected when a failure ends the pass early.
  std::sort(rels.begin(), rels.end());
  std::uint64_t count = 0;
  for (const auto& rel : rels) {
    auto text = sweep_note_text(store, rel);
    if (!text) continue;
    ParsedNote parsed = parse_frontmatter(*text);
    // A note without a block is never protected by name alone here.
    if (!parsed.frontmatter) continue;
    // A marked note is neither moved nor counted here, even though it lies outside the secure
    // lane; moving it is the repair's work.
    if (frontmatter_flag(parsed.frontmatter->lines, frontmatter_secure)) continue;
    const std::string title = derive_title(drop_leading_line_break(parsed.body));
    if (!name_matches_secure_keywords(title, rel, keywords)) continue;
    // The error replaces the count, so the caller does not learn how many notes were changed
    // before it.
    if (auto secured = store.notes().set_secure(rel, true); !secured) return base::fail(std::move(secured.error()));
    ++count;
  }
  return count;
}

base::OrderedJson to_json(const SecureRepairReport& report) {
  base::OrderedJson out;
  out["repaired"] = report.repaired;
  out["failed"] = report.failed;
  return out;
}

std::string protected_lane_journal_error(std::string_view journal_error) {
  return fmt::format("The note moved to the protected lane, but journaling failed: {}", journal_error);
}

std::string secure_repair_journal_line(std::string_view before, std::string_view after, std::string_view note_id,
                                       base::Clock& clock) {
  const auto since_epoch = clock.wall_now().time_since_epoch();
  // The type is spelled out because the literal 0 is an int and std::max needs both arguments to
  // have one type.
  const std::int64_t ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  // base::Json keeps its keys in byte order, as the journal's entries are.
  base::Json entry;
  entry["action"] = "repair";
  entry["after"] = after;
  entry["before"] = before;
  entry["id"] = base::new_ulid(clock);
  entry["mode"] = "";
  entry["noteId"] = note_id;
  entry["noteTitle"] = "";
  entry["noteUlid"] = note_id;
  entry["status"] = "applied";
  entry["ts"] = ms;
  return entry.dump();
}

base::Result<SecureRepairReport> secure_repair_apply(CorpusStore& store) {
  if (auto guarded = sweep_write_guards(store); !guarded) return base::fail(std::move(guarded.error()));
  SecureRepairReport report;
  const std::string after(sweep_secure_lane(store));
  for (const auto& candidate : store.notes().secure_repair_candidates()) {
    auto rel = store.resolve_note_rel(candidate.rel);
    if (!rel) {
      report.failed.push_back(std::move(rel.error()));
      continue;
    }
    auto text = sweep_note_text(store, *rel);
    if (!text) {
      report.failed.push_back(std::move(text.error()));
      continue;
    }
    ParsedNote parsed = parse_frontmatter(*text);
    // A note without a block gets an empty one, so it fails the mark check below and needs no
    // branch of its own.
    const NoteFrontmatter block = parsed.frontmatter.value_or(NoteFrontmatter{});
    if (!frontmatter_flag(block.lines, frontmatter_secure)) {
      report.failed.emplace_back(kRepairNeedsSecureMark);
      continue;
    }
    // Checked before the move because the journal line needs the id; after the move it would be
    // too late to refuse.
    if (!block.id || block.id->empty()) {
      report.failed.emplace_back(kSecureNeedsIdRefusal);
      continue;
    }
    // Taken before set_secure, from the path the note has now, so the journal records where it
    // came from.
    const std::string before(folder_of_rel(*rel));
    if (auto secured = store.notes().set_secure(*rel, true); !secured) {
      report.failed.push_back(std::move(secured.error()));
      continue;
    }
    const std::string line = secure_repair_journal_line(before, after, *block.id, store.clock());
    if (auto journalled = store.journal().append(line); !journalled) {
      // The move is not undone: the note stays in the secure lane, and only the report tells of
      // the lost journal line.
      report.failed.push_back(protected_lane_journal_error(journalled.error()));
      continue;
    }
    ++report.repaired;
  }
  return report;
}

}  // namespace store
