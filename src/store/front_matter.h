#pragma once
// The metadata block at the top of a note (its front matter):
//
//   ---
//   id: 01J…
//   created: 2024-05-01T10:00:00Z
//   updated: 2024-05-01T10:00:00Z
//   pinned: false
//   origin: Projects          (only when present)
//   <kept lines, verbatim>
//   ---
//   <body>
//
// The store owns the five managed keys and keeps every other line exactly as
// it was written. Parse then render puts the managed keys first, keeps the
// other lines in order, turns CRLF into LF inside the block, and never touches
// the body. A note file is the block, one line feed, then the note's text;
// readers drop one leading line break from the parsed body.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace store {

struct NoteFrontmatter {
  std::vector<std::string> lines;  // kept lines, in order, without line breaks
  std::optional<std::string> id;
  std::optional<std::string> created;
  std::optional<std::string> updated;
  std::optional<bool> pinned;
  std::optional<std::string> origin;
};

struct ParsedNote {
  // None when the text has no block; then the whole text is the body.
  std::optional<NoteFrontmatter> frontmatter;
  // A view into the parsed text: valid as long as that text is.
  std::string_view body;
};

// A block opens only with the text's first bytes "---\n" or "---\r\n" and
// closes at the first later line that is "---" once trailing CR/LF are
// removed (a last line without a line break counts). No closing line: no
// block. Managed keys are split at the first ":" with the key exact and the
// value trimmed; only the first line of each managed key is taken.
ParsedNote parse_frontmatter(std::string_view text);

// The body without one leading "\r\n" or "\n": the line break that follows
// the block's closing line.
std::string_view drop_leading_line_break(std::string_view body);

// The complete file text: the block (LF line breaks only) and the body as is.
// A managed value or kept line never carries a line break into the block:
// CR and LF characters in them are dropped, so no value can add lines such as
// "locked: false" to the block.
std::string render_frontmatter(const NoteFrontmatter& frontmatter, std::string_view body);

// The text before a block line's first ":" (not trimmed), or none.
std::optional<std::string_view> frontmatter_line_key(std::string_view line);

// True when `text` holds a carriage return or a line feed.
bool has_line_break(std::string_view text);

// Appends the kept line "{key}: {value}". Refuses a key or value holding a
// line break ("a front-matter value cannot contain a line break") and a key
// that is empty or holds ":" ("invalid front-matter key: {}").
base::Status append_frontmatter_field(NoteFrontmatter& frontmatter, std::string_view key, std::string_view value);

// Flag line readers: each looks at one block line, splits it at the first
// ":", trims key and value, and answers none when the line has no ":" or is
// about another key. A note has a flag when any of its lines sets it.
std::optional<bool> frontmatter_locked(std::string_view line);          // "locked": only "true"
std::optional<bool> frontmatter_secure(std::string_view line);          // "secure": all but "false"
std::optional<bool> frontmatter_secure_context(std::string_view line);  // "secureContext": only "true"
std::optional<bool> frontmatter_local_ai_allowed(std::string_view line);  // "local_ai_allowed": only "true"
std::optional<std::string> frontmatter_secure_origin(std::string_view line);  // "secure_origin": the value

// Whether any line sets the flag that `reader` reads.
bool frontmatter_flag(const std::vector<std::string>& lines, std::optional<bool> (*reader)(std::string_view));

// The items of a list value, "[a, b]" or "a, b": the text inside one pair of
// brackets (or all of it) split at ",", each item trimmed. Empty items are
// kept, for the reader's own cleaning.
std::vector<std::string_view> frontmatter_list_items(std::string_view value);

// The text without any of its leading and trailing quotes (' or ").
std::string_view strip_quotes(std::string_view text);

// The text's lines, split at "\n" with one "\r" before it removed; a final
// line break adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace store
