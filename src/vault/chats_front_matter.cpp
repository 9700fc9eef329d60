/*
 * Finds, reads and rewrites the front matter at the start of a chat's text. The secure mark is
 * read and set within the block that front_matter_range delimits, which needs a closing line.
 * front_matter_value scans lines by itself and needs none, so it also works on a head that was cut
 * off before the block ends. The line views point into the text passed in, which must outlive
 * them.
 */
#include "vault/chats_front_matter.h"

#include <vector>

#include "base/unicode.h"
#include "store/front_matter.h"

namespace vault {
namespace {

// With the opening line this makes 41, the same as kChatHeadLines; raising only one of the two
// gains nothing for the listing.
constexpr std::size_t kValueLinesAfterOpening = 40;
constexpr std::string_view kSecureLine = "secureContext: true";

// Lines split at every "\n" with one "\r" before it dropped; unlike
// store::split_lines a trailing line break leaves a final empty line, which
// never matters to the readers here.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A "\r" at the very end of the text, with no "\n" after it, stays in the line.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// Lines split at exactly `line_break`.
std::vector<std::string_view> split_at(std::string_view text, std::string_view line_break) {
  // Nothing but the breaks is removed, so joining the pieces with the same break gives back the
  // text byte for byte; force_secure_context relies on this.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(line_break, pos);
    if (at == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, at - pos));
    pos = at + line_break.size();
  }
  return lines;
}

std::optional<std::string_view> trimmed_key(std::string_view line) {
  auto key = store::frontmatter_line_key(line);
  if (!key) return std::nullopt;
  return base::trim(*key);
}

}  // namespace

std::optional<FrontMatterRange> front_matter_range(std::string_view text) {
  FrontMatterRange range;
  if (text.starts_with("---\r\n")) {
    range.line_break = "\r\n";
    range.start = 5;
  } else if (text.starts_with("---\n")) {
    range.line_break = "\n";
    range.start = 4;
  } else {
    return std::nullopt;
  }
  std::string closing = std::string(range.line_break) + "---";
  // For "---\na: 1\n---\n" the start is 4 and the closing is found at 8, so the inner text is "a:
  // 1".
  std::size_t at = text.find(closing, range.start);
  if (at == std::string_view::npos) return std::nullopt;
  range.end = at;
  return range;
}

bool has_secure_context(std::string_view text) {
  auto range = front_matter_range(text);
  if (!range) return false;
  for (std::string_view line : lines_of(text.substr(range->start, range->end - range->start))) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // One matching line is enough, even if another says false. "secureContext : true" counts,
    // "True" does not.
    if (base::trim(line.substr(0, colon)) == "secureContext" && base::trim(line.substr(colon + 1)) == "true") {
      return true;
    }
  }
  return false;
}

std::string front_matter_value(std::string_view text, std::string_view key) {
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty() || base::trim_end(lines.front()) != "---") return {};
  std::string prefix = std::string(key) + ":";
  for (std::size_t i = 1; i < lines.size() && i <= kValueLinesAfterOpening; ++i) {
    std::string_view line = lines[i];
    if (base::trim_end(line) == "---") return {};
    // The key must stand at the start of the line, so an indented one is passed over. The colon in
    // the prefix keeps "title" from matching "titles: x".
    if (line.starts_with(prefix)) return std::string(base::trim(line.substr(prefix.size())));
  }
  return {};
}

std::string force_secure_context(std::string_view contents) {
  auto range = front_matter_range(contents);
  if (!range) return std::string("---\nsecureContext: true\n---\n\n").append(contents);

  std::string_view inner = contents.substr(range->start, range->end - range->start);
  std::vector<std::string> lines;
  bool replaced = false;
  for (std::string_view line : split_at(inner, range->line_break)) {
    auto key = trimmed_key(line);
    if (key && *key == "secureContext") {
      lines.emplace_back(kSecureLine);
      replaced = true;
    } else {
      lines.emplace_back(line);
    }
  }
  std::string block;
  // Splitting an empty block yields one empty line, and appending to it would put a blank line
  // before the mark.
  if (inner.empty()) {
    block = kSecureLine;
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) block += range->line_break;
      block += lines[i];
    }
    if (!replaced) {
      block += range->line_break;
      block += kSecureLine;
    }
  }
  std::string out(contents.substr(0, range->start));
  out += block;
  // The rest begins with the closing line break, so none is added after the block.
  out += contents.substr(range->end);
  return out;
}

}  // namespace vault
