/*
 * Turns a note's body into a title and a snippet, one line at a time. Both derive_title and
 * note_snippet pass lines through plain_title_text, which strips leading marks, then unwraps
 * images and links, then drops emphasis characters; a line left empty by that is passed over.
 */
#pragma once
// The straightforward derivation of titles and snippets that the listing
// used before it was made linear: quadratic in a line of repeated marks, but
// plain to read. The store's tests hold the fast one to it byte for byte, and
// bench/hostile_lines times the two side by side.
#include <array>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "search/search_match.h"
#include "store/front_matter.h"
#include "store/titles.h"

namespace titles_reference {

inline constexpr std::array<std::string_view, 15> kLinePrefixes = {
    "- ",        "* ",        "+ ",        "( ) ",      "(x) ",      "(X) ", "[ ][ ] ", "[x][ ] ",
    "[X][ ] ",   "[ ][x] ",   "[ ][X] ",   "[ ] ",      "[/] ",      "[x] ", "[X] ",
};

// Repeats until a round changes nothing; each other round shortens the text, so it ends. "> ## -
// [x] Buy" loses ">" in the first round, "## - [x] " in the second, and the third returns "Buy".
inline std::string strip_line_marks(std::string_view line) {
  std::string current(line);
  while (true) {
    std::string_view s = base::trim(current);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    s = base::trim_start(s);
    if (!s.empty() && s.front() == '>') s = base::trim_start(s.substr(1));
    for (std::string_view prefix : kLinePrefixes) {
      if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
    }
    if (s == current) return current;
    current = std::string(s);
  }
}

// Replaces "[text](target)", or "![text](target)" for images, by its text, or by empty_text when
// there is none. Anything incomplete is copied through one character at a time.
inline std::string replace_bracketed(std::string_view s, bool images, std::string_view empty_text) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = images ? i + 1 : i;
    bool starts = images ? (s[i] == '!' && open < s.size() && s[open] == '[') : s[i] == '[';
    if (starts) {
      std::size_t close = s.find(']', open + 1);
      if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
        // The first ')' ends the target, so "[a](b(c))" becomes "a)".
        std::size_t paren = s.find(')', close + 2);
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

inline std::string plain_title_text(std::string_view line) {
  std::string text = strip_line_marks(line);
  // Images go first: the link pass would match the part after '!' and turn "![x](y)" into "!x". It
  // also lets "[![x](y)](z)" shrink to "[x](z)" and then to "x".
  text = replace_bracketed(text, true, "Image");
  text = replace_bracketed(text, false, "");
  std::string out;
  for (char c : text) {
    if (c != '*' && c != '_' && c != '`') out += c;
  }
  return std::string(base::trim(out));
}

inline std::string derive_title(std::string_view body) {
  auto lines = store::split_lines(body);
  for (std::string_view line : lines) {
    std::string_view s = base::trim_start(line);
    if (s.empty() || s.front() != '#') continue;
    std::size_t pos = 1;
    // Only a single '#' followed by whitespace counts here; "## Plan" can still give the title
    // "Plan" in the second loop, if no earlier line has text.
    if (pos >= s.size() || !base::is_whitespace(base::next_code_point(s, pos))) continue;
    std::string title = plain_title_text(s.substr(1));
    if (!title.empty()) return title;
  }
  for (std::string_view line : lines) {
    std::string title = plain_title_text(line);
    if (!title.empty()) return title;
  }
  return std::string(store::kUntitled);
}

inline std::string note_snippet(std::string_view body) {
  std::string without_comments = search::strip_html_comments(body);
  auto lines = store::split_lines(without_comments);
  std::size_t index = 0;
  while (index < lines.size() && base::trim(lines[index]).empty()) ++index;
  // Skips the first line with text, whether or not the title came from it. In a blank body index
  // passes the end and the loop below does not run.
  ++index;
  std::string joined;
  for (; index < lines.size(); ++index) {
    std::string plain = plain_title_text(lines[index]);
    if (plain.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += plain;
  }
  // Counts code points, not bytes, so the cut never falls inside a multi-byte character.
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < joined.size() && count < store::kSnippetChars; ++count) {
    base::next_code_point(joined, pos);
  }
  joined.resize(pos);
  return joined;
}

}  // namespace titles_reference
