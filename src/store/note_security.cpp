/*
 * Decides whether a note must be held back, by combining the flags in its block, the shape of its
 * body text and the keyword rule. The two combined checks reach secure_by_keywords last, so the
 * title is derived and the keywords are fetched only when nothing before has said yes. Nothing
 * here changes the note or the store.
 */
#include "store/note_security.h"

#include <string>
#include <vector>

#include "store/corpus_store.h"
#include "store/note_records.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/titles.h"

namespace store {

namespace {

// The empty list is static because a reference is returned, which must outlive the call when the
// note has no block.
const std::vector<std::string>& block_lines(const ParsedNote& note) {
  static const std::vector<std::string> kNone;
  return note.frontmatter ? note.frontmatter->lines : kNone;
}

}  // namespace

bool secure_by_keywords(const CorpusStore& store, std::string_view rel, const ParsedNote& note) {
  if (store.unrestricted()) return false;
  auto keywords = store.librarian_rules().secure_keywords;
  if (keywords.empty()) return false;
  std::string title = derive_title(note_body_after_block(note.frontmatter.has_value(), note.body));
  return name_matches_secure_keywords(title, rel, keywords);
}

bool marked_or_named_secure(const CorpusStore& store, std::string_view rel, const ParsedNote& note) {
  return frontmatter_flag(block_lines(note), frontmatter_secure) || secure_by_keywords(store, rel, note);
}

bool note_secure_for_egress(const CorpusStore& store, std::string_view rel, const ParsedNote& note) {
  const auto& lines = block_lines(note);
  return frontmatter_flag(lines, frontmatter_secure) || frontmatter_flag(lines, frontmatter_secure_context) ||
         store::secret::contains_secret_shape(note.body) || secure_by_keywords(store, rel, note);
}

bool clear_note_secure_for_egress(const CorpusStore& store, std::string_view rel, const ParsedNote& note) {
  return secure_by_keywords(store, rel, note);
}

}  // namespace store
