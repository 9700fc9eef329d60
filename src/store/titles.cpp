#include "store/titles.h"

#include <sys/stat.h>

#include <array>

#include <fmt/format.h>

#include "base/unicode.h"
#include "search/search_match.h"
#include "store/front_matter.h"

namespace store {
namespace {

// List and check-box prefixes, each removed at most once per pass, in order.
constexpr std::array<std::string_view, 15> kLinePrefixes = {
    "- ",        "* ",        "+ ",        "( ) ",      "(x) ",      "(X) ", "[ ][ ] ", "[x][ ] ",
    "[X][ ] ",   "[ ][x] ",   "[ ][X] ",   "[ ] ",      "[/] ",      "[x] ", "[X] ",
};

// Removes marks from the front, pass after pass, until a pass removes
// nothing. Only ever a prefix goes, so the end of the trimmed line stays put
// and trailing white space is trimmed once; each pass then costs what it
// removes plus a constant, and the whole stays linear in the line.
std::string_view strip_line_marks(std::string_view line) {
  std::string_view s = base::trim(line);
  while (true) {
    const std::size_t before = s.size();
    s = base::trim_start(s);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    s = base::trim_start(s);
    if (!s.empty() && s.front() == '>') s = base::trim_start(s.substr(1));
    for (std::string_view prefix : kLinePrefixes) {
      // The first byte settles most of them without a comparison call.
      if (!s.empty() && s.front() == prefix.front() && s.starts_with(prefix)) s.remove_prefix(prefix.size());
    }
    if (s.size() == before) return s;
  }
}

// The first `c` at or after a position that never moves backwards between
// calls. An answer stands while it is not behind the position asked for (a
// miss stands for good), so all calls together scan the text once: a line of
// many "[" without "]" or of "[a](" repeated costs no more than any other.
class NextChar {
 public:
  NextChar(std::string_view text, char c) : text_(text), c_(c) {}

  std::size_t at_or_after(std::size_t from) {
    if (!scanned_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = text_.find(c_, from);
      scanned_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  bool scanned_ = false;
  std::size_t found_ = std::string_view::npos;
};

// Replaces every complete "[text](target)" (preceded by "!" for images) by
// its text; `empty_text` stands in for an empty one. Incomplete forms stay.
std::string replace_bracketed(std::string_view s, bool images, std::string_view empty_text) {
  std::string out;
  out.reserve(s.size());
  NextChar next_close(s, ']');
  NextChar next_paren(s, ')');
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = images ? i + 1 : i;
    bool starts = images ? (s[i] == '!' && open < s.size() && s[open] == '[') : s[i] == '[';
    if (starts) {
      std::size_t close = next_close.at_or_after(open + 1);
      if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
        std::size_t paren = next_paren.at_or_after(close + 2);
        if (paren != std::string_view::npos) {
          std::string_view text = s.substr(open + 1, close - open - 1);
          out += text.empty() ? empty_text : text;
          i = paren + 1;
          continue;
        }
      }
    }
    out += s[i];
    ++i;
  }
  return out;
}

bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string plain_title_text(std::string_view line) {
  std::string text = replace_bracketed(strip_line_marks(line), true, "Image");
  text = replace_bracketed(text, false, "");
  std::string out;
  for (char c : text) {
    if (c != '*' && c != '_' && c != '`') out += c;
  }
  return std::string(base::trim(out));
}

std::string derive_title(std::string_view body) {
  auto lines = split_lines(body);
  for (std::string_view line : lines) {
    std::string_view s = base::trim_start(line);
    if (s.empty() || s.front() != '#') continue;
    std::size_t pos = 1;
    if (pos >= s.size() || !base::is_whitespace(base::next_code_point(s, pos))) continue;
    std::string title = plain_title_text(s.substr(1));
    if (!title.empty()) return title;
  }
  for (std::string_view line : lines) {
    std::string title = plain_title_text(line);
    if (!title.empty()) return title;
  }
  return std::string(kUntitled);
}

std::string note_snippet(std::string_view body) {
  std::string without_comments = search::strip_html_comments(body);
  auto lines = split_lines(without_comments);
  std::size_t index = 0;
  while (index < lines.size() && base::trim_start(lines[index]).empty()) ++index;
  ++index;  // the title's line
  // The joined text is counted as it grows and no line is read once the
  // snippet is full. Code points counted so far stay as they are: whatever
  // is appended starts with a space, which ends a broken sequence just as the
  // end of the text does.
  std::string joined;
  std::size_t cut = 0;
  std::size_t count = 0;
  for (; index < lines.size() && count < kSnippetChars; ++index) {
    std::string plain = plain_title_text(lines[index]);
    if (plain.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += plain;
    for (; cut < joined.size() && count < kSnippetChars; ++count) base::next_code_point(joined, cut);
  }
  joined.resize(cut);
  return joined;
}

std::string title_slug(std::string_view title) {
  std::string lower = base::to_lower(title);
  std::string slug;
  std::size_t chars = 0;
  std::size_t pos = 0;
  while (pos < lower.size() && chars < kSlugChars) {
    char32_t cp = base::next_code_point(lower, pos);
    if (base::is_alphanumeric(cp)) {
      base::append_utf8(slug, cp);
      ++chars;
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
      ++chars;
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "untitled" : slug;
}

bool is_untitled_name(std::string_view name) {
  std::string lower = base::to_lower(base::trim(name));
  std::string_view s = lower;
  if (!s.starts_with("untitled")) return false;
  s.remove_prefix(8);
  if (s.empty()) return true;
  if (!s.starts_with(" (") || !s.ends_with(")")) return false;
  return all_ascii_digits(s.substr(2, s.size() - 3));
}

std::string file_stem_title(const std::filesystem::path& path) {
  std::string_view text = path.native();
  std::string_view last;
  bool any = false;
  bool first = true;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t slash = text.find('/', pos);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view piece = text.substr(pos, slash - pos);
    bool leading = first && pos == 0;
    pos = slash + 1;
    first = false;
    if (piece.empty()) continue;
    // "." is the current folder at the start of a relative path and nothing
    // anywhere else.
    if (piece == "." && !leading) continue;
    last = piece;
    any = true;
  }
  if (!any || last == "." || last == "..") return base::to_valid_utf8(text);
  std::size_t dot = last.rfind('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? last : last.substr(0, dot);
  return base::to_valid_utf8(stem);
}

}  // namespace store
