#include "organizer/filer_fields.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/unicode.h"
#include "organizer/librarian_enabled_store.h"
#include "organizer/librarian_write_guard.h"
#include "platform/atomic_write.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/note_fields.h"

namespace organizer {

base::Status set_ai_field(corpus::CorpusStore& store, std::string_view reference, std::string_view field,
                          std::string_view value) {
  if (auto enabled = librarian_enabled(store); !enabled) return enabled;
  std::string key(base::trim(field));
  if (std::find(corpus::kFilerWritableFields.begin(), corpus::kFilerWritableFields.end(), key) ==
      corpus::kFilerWritableFields.end()) {
    return base::fail(fmt::format("`{}` is not a filer-writable field", key));
  }
  // Refused before anything is read: a line break inside the value would
  // add lines of its own to the block (a "locked: false", say).
  if (corpus::has_line_break(value)) return base::fail("a front-matter value cannot contain a line break");
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (auto guard = librarian_write_guard(store, *rel); !guard) return guard;
  // Only a Markdown note has a block to file into: any other file of the
  // Library (a JSON file, an attachment) is refused, never given one.
  if (auto note = corpus::resolve_markdown_note(store, *rel); !note) return base::fail(note.error());
  auto path = store.place(*rel);
  if (!path) return base::fail(path.error());

  auto apply = [&](corpus::Found& bytes) -> base::Outcome<corpus::Change> {
    corpus::ParsedNote parsed = corpus::parse_frontmatter(*bytes);
    corpus::NoteFrontmatter frontmatter = parsed.frontmatter.value_or(corpus::NoteFrontmatter{});
    std::erase_if(frontmatter.lines, [&](const std::string& line) {
      auto line_key = corpus::frontmatter_line_key(line);
      return line_key && base::trim(*line_key) == key;
    });
    std::string_view trimmed = base::trim(value);
    // The block writer's rule: a value with a line break is refused, never
    // joined into one line or split into lines of its own.
    if (!trimmed.empty()) {
      if (auto added = corpus::append_frontmatter_field(frontmatter, key, trimmed); !added) {
        return base::fail(std::move(added.error()));
      }
    }
    return corpus::Change::replace(corpus::render_frontmatter(frontmatter, parsed.body));
  };
  return corpus::edit_status(
      corpus::edit_file(store, *path,
                        {.read = corpus::read_bytes([](const std::error_code& error) { return error.message(); }),
                         .utf8 = std::string(corpus::kNotUtf8Text),
                         .apply = apply,
                         .suppress = true}));
}

}  // namespace organizer
