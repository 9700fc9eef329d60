#pragma once
// The front matter of a chat file as the chat code reads it: the block's
// range, the values the chat list shows, and the secure mark
// ("secureContext: true") that a chat holding secure-note context must keep
// through every rewrite. Values are raw text after the first ":" with the
// white space around them removed; quotes are not interpreted.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vault {

struct FrontMatterRange {
  std::size_t start = 0;  // first byte of the block's inner text
  std::size_t end = 0;    // the byte after it: where the closing line break begins
  std::string_view line_break;  // "\n" or "\r\n", the opening line's
};

// A block opens with "---\r\n" or "---\n" at the very start and closes at the
// first later occurrence of the same line break followed by "---" (the
// closing line only has to begin with "---"). The search starts after the
// opening line break, so "---\n---" has no block and "---\n\n---" an empty one.
std::optional<FrontMatterRange> front_matter_range(std::string_view text);

// Some line of the block (split at "\n", a "\r" before it dropped) splits at
// its first ":" into the key "secureContext" and the value "true", both
// trimmed.
bool has_secure_context(std::string_view text);

// The value of `key` for the chat list: the first line, trailing white space
// removed, must be "---"; of at most 40 further lines, one that is "---"
// (trailing white space removed) ends the search, and the first that begins
// with "{key}:" gives the rest of the line, trimmed. Empty when absent.
std::string front_matter_value(std::string_view text, std::string_view key);

// `contents` made to carry the secure mark: with a block, every
// "secureContext" line becomes "secureContext: true" (or that line is added
// as the block's last line), joined with the block's own line break and the
// text around the block untouched; without a block, the block
// "---\nsecureContext: true\n---\n\n" is put in front.
std::string force_secure_context(std::string_view contents);

}  // namespace vault
