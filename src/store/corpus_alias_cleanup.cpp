/*
 * Finds aliases in the front matter of notes that are untitled names or mere beginnings of the
 * note's title, slug or file name, and drops those that no wiki link uses. Notes::alias_cleanup
 * works in two passes: the first reads the notes and gathers link targets from their text, the
 * second judges each note's aliases with alias_removals. Without apply it only counts; with apply
 * it rewrites the front matter through edit_file. Links and aliases are compared trimmed and in
 * lower case.
 */
#include "store/corpus_alias_cleanup.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json.h"
#include "base/unicode.h"
#include "store/aliases.h"
#include "store/notes.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/titles.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Equal texts do not count: "meet" is a proper prefix of "meeting", "meeting" is not. An empty
// candidate would match any non-empty text, so callers sort it out first.
bool proper_prefix(std::string_view candidate, std::string_view whole) {
  return candidate.size() < whole.size() && whole.starts_with(candidate);
}

struct ScannedNote {
  std::string rel;
  std::string title;
  std::string text;
};

// The kept aliases as the line the store writes: compact JSON, no blanks.
base::Result<std::string> aliases_line(const std::vector<std::string>& aliases) {
  // The strict handler makes dump throw on text that is not valid UTF-8; the catch turns that into
  // an ordinary failure. Aliases a and b give: aliases: ["a","b"]
  try {
    return fmt::format("aliases: {}", base::Json(aliases).dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict));
  } catch (const std::exception& error) {
    return base::fail(error.what());
  }
}

}  // namespace

// From "[[Plan A|the plan]] and [[Log#May]]" this adds "plan a" and "log". An opening without a
// closing pair ends the scan.
void collect_link_targets(std::string_view text, std::unordered_set<std::string>& linked) {
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("[[", pos);
    if (open == std::string_view::npos) return;
    std::size_t close = text.find("]]", open + 2);
    if (close == std::string_view::npos) return;
    std::string_view inner = text.substr(open + 2, close - open - 2);
    inner = inner.substr(0, inner.find_first_of("|#"));
    std::string_view target = base::trim(inner);
    // A link such as [[#Heading]] has nothing before the # and names no note, so it adds nothing.
    if (!target.empty()) linked.insert(base::to_lower(target));
    pos = close + 2;
  }
}

// With the title "Project Plan", the alias "Project" is a leftover, while "Project Plan" itself is
// no proper prefix of the title. Removals keep the alias's original spelling, because
// alias_cleanup later finds them by exact comparison.
std::vector<std::string> alias_removals(const std::vector<std::string>& aliases, std::string_view title,
                                        std::string_view file_stem, const std::unordered_set<std::string>& linked,
                                        std::uint64_t& kept_linked) {
  std::string lower_title = base::to_lower(base::trim(title));
  std::string slug = title_slug(lower_title);
  std::string lower_stem = base::to_lower(base::trim(file_stem));
  std::vector<std::string> removals;
  for (const auto& alias : aliases) {
    std::string key = base::to_lower(base::trim(alias));
    if (key.empty()) continue;
    bool leftover = is_untitled_name(key) || proper_prefix(key, lower_title) || proper_prefix(key, slug) ||
                    proper_prefix(key, lower_stem);
    if (!leftover) continue;
    // A link somewhere still uses this name, so the alias stays. The count is added to the
    // caller's total, which runs over all scanned notes.
    if (linked.contains(key)) {
      ++kept_linked;
      continue;
    }
    removals.push_back(alias);
  }
  return removals;
}

base::Result<AliasCleanupReport> Notes::alias_cleanup(bool apply) {
  // A run that only counts writes nothing, so these refusals apply to a real cleanup alone.
  if (apply) {
    if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
    if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  }
  auto listing = store_.list();
  if (!listing) return base::fail(listing.error());
  auto root = store_.open_root();
  if (!root) return base::fail(root.error());

  std::vector<ScannedNote> scanned;
  std::unordered_set<std::string> linked;
  // This pass must finish before any alias is judged, since the link that keeps an alias of the
  // first note may stand in the last one.
  for (const auto& meta : listing->notes()) {
    if (meta.kind != EntryKind::Note) continue;
    auto rel = store_.resolve_note_rel(meta.id);
    if (!rel) continue;
    auto path = resolve_in_root(*root, *rel);
    if (!path) continue;
    auto bytes = platform::files::read_file_bytes(*path);
    if (!bytes || !base::is_valid_utf8(*bytes)) continue;
    // Links are collected before the next line moves the bytes into the scanned note.
    collect_link_targets(*bytes, linked);
    scanned.push_back(ScannedNote{std::move(*rel), meta.title, std::move(*bytes)});
  }

  AliasCleanupReport report;
  for (const auto& note : scanned) {
    ParsedNote parsed = parse_frontmatter(note.text);
    if (!parsed.frontmatter) continue;
    std::vector<std::string> removals = alias_removals(frontmatter_aliases(parsed.frontmatter->lines), note.title,
                                                       file_stem_title(fs::path(note.rel)), linked, report.kept_linked);
    if (removals.empty()) continue;
    if (!apply) {
      report.notes += 1;
      report.aliases += removals.size();
      continue;
    }
    if (!store_.ensure_writable(note.rel)) continue;
    auto path = resolve_in_root(*root, note.rel);
    if (!path) continue;
    // Work on the text as it is now: an alias another writer added since the
    // scan stays.
    auto drop_aliases = [&](Found& bytes) -> base::Outcome<Change> {
      ParsedNote current = parse_frontmatter(*bytes);
      // Keeping the file means no write, so a note whose front matter or leftover aliases have
      // gone since the scan is not counted in the report.
      if (!current.frontmatter) return Change::keep();
      NoteFrontmatter frontmatter = *current.frontmatter;
      std::vector<std::string> aliases = frontmatter_aliases(frontmatter.lines);
      std::vector<std::string> kept;
      for (auto& alias : aliases) {
        if (std::find(removals.begin(), removals.end(), alias) == removals.end()) kept.push_back(alias);
      }
      if (kept.size() == aliases.size()) return Change::keep();
      auto line = std::find_if(frontmatter.lines.begin(), frontmatter.lines.end(), [](const std::string& l) {
        auto key = frontmatter_line_key(l);
        return key && *key == "aliases";
      });
      if (line == frontmatter.lines.end()) return Change::keep();
      // When no alias is left the whole line goes, rather than staying as an empty list.
      if (kept.empty()) {
        frontmatter.lines.erase(line);
      } else {
        auto text = aliases_line(kept);
        if (!text) return base::fail(text.error());
        *line = std::move(*text);
      }
      return Change::replace(render_frontmatter(frontmatter, current.body));
    };
    auto edited = edit_file(store_, *path,
                            {.read = read_bytes([](const std::error_code& error) { return error.message(); }),
                             .utf8 = std::string(kNotUtf8Text),
                             .apply = drop_aliases,
                             .suppress = true});
    // The first failed edit ends the run; notes rewritten before it stay rewritten.
    if (!edited) return base::fail(std::move(edited.error().sentence));
    bool rewritten = edited->written;
    if (rewritten) {
      report.notes += 1;
      report.aliases += removals.size();
    }
  }
  return report;
}

}  // namespace store
