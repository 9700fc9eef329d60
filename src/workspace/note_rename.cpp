// Renaming a note for an agent: find the note the selector names, rewrite its
// title line, and write the body back under the revision just read.
#include <fmt/format.h>

#include <vector>

#include "base/unicode.h"
#include "store/notes.h"
#include "store/titles.h"
#include "workspace/agent_reads.h"
#include "workspace/note_operations.h"
#include "workspace/note_operations_core.h"

namespace workspace {
namespace {

// A title line: after leading spaces and tabs, "#" alone or "#" and a white
// space character ("## x" and "#tag" are not).
bool is_title_line(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] != '#') return false;
  std::string_view rest = line.substr(start + 1);
  if (rest.empty()) return true;
  std::size_t pos = 0;
  return base::is_whitespace(base::next_code_point(rest, pos));
}

std::string retitled_body(std::string_view body, std::string_view title) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::size_t target = lines.size();
  for (std::size_t i = 0; i < lines.size() && target == lines.size(); ++i) {
    if (is_title_line(lines[i])) target = i;
  }
  for (std::size_t i = 0; i < lines.size() && target == lines.size(); ++i) {
    if (!base::trim(lines[i]).empty()) target = i;
  }
  if (target == lines.size()) return fmt::format("# {}\n", title);

  std::string_view old = lines[target];
  std::string replaced(old.substr(0, old.find_first_not_of(" \t")));
  replaced += "# ";
  replaced += title;
  if (old.ends_with('\r')) replaced += '\r';
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += i == target ? std::string_view(replaced) : lines[i];
  }
  return out;
}

// The local id of the one note the selector names.
base::Result<std::string> select_note(OpenRoot& root, std::string_view selector) {
  auto& store = root.store;
  if (store.resolve_note_rel(selector) && store.notes().read_for_ai(selector, false)) {
    return std::string(selector);
  }
  std::string_view trimmed = base::trim(selector);
  std::string_view stem = trimmed;
  if (stem.ends_with(".md")) stem.remove_suffix(3);
  auto listing = store.list();
  if (!listing) return base::fail(listing.error());
  std::vector<std::string> candidates;
  for (const auto& note : listing->notes()) {
    if (note.kind != store::EntryKind::Note) continue;
    bool named = base::ascii_iequals(note.title, trimmed);
    for (const auto& alias : note.aliases) named = named || base::ascii_iequals(alias, stem);
    if (named && store.notes().read_for_ai(note.id, false)) candidates.push_back(note.id);
  }
  if (candidates.empty()) {
    return base::fail(fmt::format("note not found: {}; pass an exact title, filename, alias, or note id", trimmed));
  }
  if (candidates.size() > 1) {
    return base::fail(fmt::format("note selector is ambiguous: {}; pass the note id instead", trimmed));
  }
  return std::move(candidates.front());
}

}  // namespace

base::Result<NoteDocument> rename_note(OpenRoot& root, std::string_view selector, std::string_view new_title) {
  auto title = validate_title(new_title);
  if (!title) return base::fail(title.error());
  auto id = select_note(root, selector);
  if (!id) return base::fail(id.error());
  auto document = note_metrics(root, *id);
  if (!document) return base::fail(document.error());
  if (store::derive_title(document->note.body) == *title) return document;

  std::string body = retitled_body(document->note.body, *title);
  auto written = detail::replace_body(root, *id, body, document->revision);
  if (!written) return base::fail(written.error());
  // Read by the note's own id: the file may carry a new name now.
  return note_metrics(root, written->id);
}

}  // namespace workspace
