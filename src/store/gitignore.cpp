// The store's ignore-file lines for secure notes.
#include "store/gitignore.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/notes.h"
#include "store/front_matter.h"
#include "store/guarded_edit.h"
#include "store/store_edit.h"
#include "store/paths.h"
#include "store/readers.h"

namespace store {
namespace fs = std::filesystem;

std::string gitignore_pattern(std::string_view path) {
  std::size_t keep = path.size();
  while (keep > 0 && path[keep - 1] == ' ') --keep;
  std::string out;
  out.reserve(path.size() + 4);
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    bool special = c == '[' || c == ']' || c == '*' || c == '?' || c == '!' || c == '\\' || (i == 0 && c == '#') ||
                   (i >= keep && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

namespace {

// A line break would let one path add arbitrary rules (a "!" line
// re-including files) to the ignore file; no pattern can escape it.
base::Status check_entry(std::string_view entry) {
  if (has_line_break(entry)) {
    return base::fail(fmt::format("a path with a line break cannot be listed in .gitignore: {}", quoted_literal(entry)));
  }
  return {};
}

// Adds the entry's pattern to the ignore file at `place` unless a line
// already holds it, under the file's lock.
base::Status add_line(const platform::files::BeneathPath& place, std::string_view entry, base::Clock& clock) {
  EditSteps steps;
  // A failed read ends the edit before apply runs, so the file is not overwritten with this one
  // pattern; a missing file starts as empty text.
  steps.read = read_existing();
  steps.apply = [&](Found& existing) -> base::Outcome<Change> {
    std::string text = existing.value_or(std::string());
    const std::string pattern = gitignore_pattern(entry);
    // Both sides are trimmed, so an indented line still counts as listed. A path's escaped
    // trailing space loses the space on both sides alike and still matches.
    const std::string_view wanted = base::trim(pattern);
    for (std::string_view line : split_lines(text)) {
      if (base::trim(line) == wanted) return Change::keep();
    }
    // Without this break a last line "build" and the pattern "a.md" would merge into "builda.md".
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += pattern;
    text += '\n';
    return Change::replace(std::move(text));
  };
  auto edited = guarded_edit(place, clock, steps);
  // Only the sentence goes on to the caller; the error's kind is dropped here.
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

}  // namespace

// The store's refusals come before the entry is looked at, and out of range is reported ahead of
// read-only when both hold.
base::Status Notes::gitignore_add(std::string_view entry) {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  if (auto valid = check_entry(entry); !valid) return valid;
  auto path = store_.place(".gitignore");
  if (!path) return base::fail(path.error());
  return add_line(*path, entry, store_.clock());
}

// With no store at hand there is no read-only or range check here, so the caller must settle
// beforehand whether this vault may be written.
base::Status gitignore_add(const platform::files::RootDir& root, std::string_view entry, base::Clock& clock) {
  if (auto valid = check_entry(entry); !valid) return valid;
  // Resolved inside the vault: a .gitignore that is a link to some other file
  // is refused, never written through.
  auto path = resolve_in_root(root, ".gitignore");
  if (!path) return base::fail(std::move(path.error()));
  return add_line(*path, entry, clock);
}

base::Status Notes::gitignore_remove(std::string_view entry) {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto path = store_.place(".gitignore");
  if (!path) return base::fail(path.error());
  // A file that cannot be read lists nothing to remove.
  auto read = [](const platform::files::BeneathPath& place) -> base::Outcome<Found> {
    auto existing = read_existing_text(place);
    if (!existing) return Found();
    return std::move(*existing);
  };
  auto apply = [&](Found& existing) -> base::Outcome<Change> {
    // The read step turns a failed read into nothing found, which ends here without a write.
    if (!existing) return Change::keep();
    const std::string pattern = gitignore_pattern(entry);
    const std::string_view wanted = base::trim(pattern);
    bool found = false;
    std::string rebuilt;
    bool first = true;
    // Every matching line is dropped, not just the first, so repeated entries go together.
    for (std::string_view line : split_lines(*existing)) {
      if (base::trim(line) == wanted) {
        found = true;
        continue;
      }
      // first, not rebuilt.empty(), tells whether a line was already kept: a blank opening line
      // leaves rebuilt empty but still needs its break.
      if (!first) rebuilt += '\n';
      rebuilt += line;
      first = false;
    }
    // With no match the file is left untouched. A rebuild would also turn its CRLF line ends into
    // LF, since split_lines drops the CR.
    if (!found) return Change::keep();
    // Removing the only line leaves an empty file, not a deleted one.
    if (!rebuilt.empty()) rebuilt += '\n';
    return Change::replace(std::move(rebuilt));
  };
  return edit_status(edit_file(store_, *path, {.read = read, .apply = apply}));
}

std::string gitignore_with_lines(std::string_view existing, std::span<const std::string_view> wanted_lines) {
  // The copy is what grows; lines holds views into existing, which must stay unchanged while they
  // are compared.
  std::string text(existing);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < existing.size();) {
    std::size_t end = existing.find('\n', start);
    if (end == std::string_view::npos) end = existing.size();
    std::string_view line = existing.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  for (std::string_view wanted : wanted_lines) {
    // Wanted lines are neither trimmed nor escaped, so glob patterns can be passed. Appended lines
    // do not join lines, so wanted_lines should hold no repeats.
    if (std::find(lines.begin(), lines.end(), wanted) != lines.end()) continue;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += wanted;
    text += '\n';
  }
  return text;
}

base::Status gitignore_ensure_lines(const platform::files::RootDir& root, std::span<const std::string_view> lines,
                                    base::Clock& clock) {
  auto path = resolve_in_root(root, ".gitignore");
  if (!path) return base::fail(std::move(path.error()));
  EditSteps steps;
  // A failed read becomes an empty start here, whereas read_existing in add_line stops the edit.
  steps.read = read_if_readable();
  steps.apply = [&](Found& existing) -> base::Outcome<Change> {
    // The change is a replace even when no line was lacking, so each successful call writes the
    // file.
    return Change::replace(gitignore_with_lines(existing.value_or(std::string()), lines));
  };
  auto edited = guarded_edit(*path, clock, steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

}  // namespace store
