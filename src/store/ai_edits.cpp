#include "store/ai_edits.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/note_body_edit.h"
#include "store/note_security.h"
#include "store/notes.h"
#include "store/revision.h"
#include "store/secret_remote.h"
#include "store/secret_shape.h"

namespace store {

namespace {

void drop_key(NoteFrontmatter& block, std::string_view key) {
  std::erase_if(block.lines, [&](const std::string& line) {
    auto line_key = frontmatter_line_key(line);
    return line_key && base::trim(*line_key) == key;
  });
}

}  // namespace

base::Result<WriteResult> write_for_ai(CorpusStore& store, std::string_view reference, std::string_view body,
                                       bool local_model, std::string_view expected_revision) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(std::move(rel.error()));
  if (auto writable = store.ensure_writable(*rel); !writable) return base::fail(std::move(writable.error()));
  auto place = store.place(*rel);
  if (!place) return base::fail(std::move(place.error()));

  // The current text as this model may see it: a model that may not read
  // the note may not write it either.
  ReadStep read = [&](const platform::files::BeneathPath&) -> base::Outcome<Found> {
    auto text = store.notes().read_for_ai(*rel, local_model);
    if (!text) return base::fail(std::move(text.error()));
    return Found(std::move(*text));
  };
  CheckStep check = [&](const Found& current) -> base::Outcome<void> {
    const std::string& text = *current;
    ParsedNote parsed = parse_frontmatter(text);
    static const std::vector<std::string> kNoLines;
    const auto& lines = parsed.frontmatter ? parsed.frontmatter->lines : kNoLines;
    if (frontmatter_flag(lines, frontmatter_locked)) return base::fail(std::string(kAiLockedRefusal));
    bool target_secure =
        marked_or_named_secure(store, *rel, parsed) || store::secret::contains_secret_shape(parsed.body);
    // Checked without waiting for the warming: this runs under the registry's
    // lock, which the warming walk needs; callers wait before taking it.
    if (!target_secure && store::secret::blocked_for_remote(body, store::secret::SecureFingerprints::process())) {
      return base::fail(std::string(kAiSecureTextRefusal));
    }
    return verify_revision(expected_revision, text);
  };
  // The reference may be a path; the write and the read-back name the note
  // by the id its index entry holds.
  auto written = replace_note_body(store, *place, *rel, body, std::move(read), std::move(check),
                                   [&] { return store.wire_id_of(*rel); });
  if (!written) return base::fail(std::move(written.error().sentence));
  return std::move(*written);
}

base::Status set_local_ai_access(CorpusStore& store, std::string_view reference, bool allowed) {
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(std::move(rel.error()));
  auto place = store.place(*rel);
  if (!place) return base::fail(std::move(place.error()));

  const std::string access_line = fmt::format("local_ai_allowed: {}", allowed ? "true" : "false");
  auto apply = [&](Found& bytes) -> base::Outcome<Change> {
    ParsedNote parsed = parse_frontmatter(*bytes);
    NoteFrontmatter block = parsed.frontmatter.value_or(NoteFrontmatter{});
    if (frontmatter_flag(block.lines, frontmatter_secure)) {
      drop_key(block, "local_ai_allowed");
    } else if (store::secret::contains_secret_shape(parsed.body) || secure_by_keywords(store, *rel, parsed)) {
      // Protected already by what it holds or by its name: the mark is
      // written so the switch has a secure note to act on.
      drop_key(block, "local_ai_allowed");
      block.lines.emplace_back("secure: true");
      if (auto listed = store.notes().gitignore_add(*rel); !listed) return base::fail(std::move(listed.error()));
    } else {
      return base::fail(std::string(kLocalAiNeedsSecure));
    }
    block.lines.push_back(access_line);
    return Change::replace(render_frontmatter(block, parsed.body));
  };
  return edit_status(edit_file(store, *place, {.utf8 = std::string(kNotUtf8Text), .apply = apply}));
}

}  // namespace store
