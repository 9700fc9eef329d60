/*
 * Ticks one task line of a note, provided the line still holds the text the caller expects. The
 * reference is resolved to a path, an id and a place, which then go to a file edit whose check
 * step builds the new body and whose apply step writes it. A stale task or a failed lookup ends in
 * an error.
 */
#include "store/task_toggle.h"

#include <string>
#include <vector>

#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/note_fields.h"
#include "store/note_records.h"
#include "store/notes.h"
#include "store/tasks.h"

namespace store {
namespace {

// The body with its task line ticked, or none when the line no longer holds
// the expected task.
std::optional<std::string> ticked_body(std::string_view text, std::uint64_t line, std::string_view expect) {
  ParsedNote parsed = parse_frontmatter(text);
  const std::string_view body = note_body_after_block(parsed.frontmatter.has_value(), parsed.body);
  const std::vector<std::string_view> lines = split_lines(body);
  // Lines count from 0 after the front matter: of 3 lines, 2 is the last accepted. Comparing
  // before the cast keeps a huge number from being narrowed into range.
  if (line >= lines.size()) return std::nullopt;
  const auto index = static_cast<std::size_t>(line);
  auto task = task_text_at(lines, index);
  if (!task || *task != expect) return std::nullopt;
  auto ticked = toggle_task_line(lines[index]);
  if (!ticked) return std::nullopt;
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += i == index ? std::string_view(*ticked) : lines[i];
  }
  // The loop puts line feeds only between lines, so a final one has to be added back.
  if (body.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace

base::Status toggle_task(CorpusStore& store, std::string_view reference, std::uint64_t line, std::string_view expect) {
  // Both refusals come before any lookup; a store that is out of range and read-only reports the
  // former.
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto rel = resolve_markdown_note(store, reference);
  if (!rel) return base::fail(std::move(rel.error()));
  // The id this root knows the resolved file by: a copied note that still
  // carries its original's id is known by an id of its own.
  auto id = store.wire_id_of(*rel);
  if (!id) return base::fail(std::move(id.error()));
  auto place = store.place(*rel);
  if (!place) return base::fail(std::move(place.error()));

  // Carries the result from check to apply, which ignores the bytes it is given, so check must
  // have succeeded before apply runs.
  std::string body;
  auto check = [&](const Found& bytes) -> base::Outcome<void> {
    auto ticked = ticked_body(*bytes, line, expect);
    if (!ticked) return base::fail(std::string(stale_task_message()));
    body = std::move(*ticked);
    return {};
  };
  auto apply = [&](Found&) -> base::Outcome<Change> {
    if (auto writable = store.ensure_writable(*rel); !writable) return base::fail(std::move(writable.error()));
    auto written = store.notes().write_resolved(*id, body, *rel);
    if (!written) return base::fail(std::move(written.error()));
    return Change::done();
  };
  return edit_status(edit_file(store, *place, {.utf8 = std::string(kNotUtf8Text), .check = check, .apply = apply}));
}

}  // namespace store
