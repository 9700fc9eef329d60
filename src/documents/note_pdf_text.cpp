/*
 * Reduces Markdown to printable text in one pass over its lines, with flags for being inside a
 * code block and for still looking for the first line with content. Cleaned lines are collected
 * first and joined under the title afterwards, so blank lines can be merged and trimmed on the
 * way.
 */
#include "documents/note_pdf_text.h"

#include <re2/re2.h>

#include <vector>

#include "base/unicode.h"

namespace documents {

namespace {

// Scans left to right and does not rescan what it inserted. `from` must not be empty, or the
// search would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;  // most lines: no copy
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    auto found = text.find(from, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    out += to;
    at = found + from.size();
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// The lines of `text`, viewed in place; "\r\n" and a lone "\r" end a line
// as "\n" does.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    auto end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // Takes both characters of "\r\n" at once; otherwise "a\r\nb" would give an extra empty line
    // between "a" and "b".
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

// Order matters: the "#" marks go first, so "# - x" still becomes a bullet, and the bullet is
// recognised at the line's start before markers are removed.
std::string simplified(std::string_view raw, const RE2& link) {
  std::string_view view = base::trim(raw);
  while (view.starts_with('#')) view.remove_prefix(1);
  std::string line(base::trim_start(view));
  if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* "))) line = "\u2022 " + line.substr(2);
  // The pattern cannot match without "](", so other lines skip the regex. "![a](b)" becomes "a".
  if (line.find("](") != std::string::npos) RE2::GlobalReplace(&line, link, "\\1");
  for (std::string_view marker : {"**", "__", "~~", "`"}) replace_all(line, marker, "");
  replace_all(line, "<br>", " ");
  replace_all(line, "<br/>", " ");
  return line;
}

}  // namespace

base::Result<std::string> note_plain_text(std::string_view title, std::string_view markdown) {
  const RE2 link(R"re(!?\[([^\]]*)\]\([^)]*\))re");
  const std::string_view wanted_title = base::trim(title);
  std::vector<std::string> kept;
  bool in_code = false;
  bool skipping_start = true;
  for (std::string_view raw : split_lines(markdown)) {
    if (base::trim(raw).starts_with("```")) {
      in_code = !in_code;
      continue;
    }
    std::string line = in_code ? std::string(base::trim_end(raw)) : simplified(raw, link);
    const bool blank = base::trim(line).empty();
    if (skipping_start) {
      if (blank) continue;
      // Cleared before the comparison, so only the first line with content can be dropped as a
      // repeated title.
      skipping_start = false;
      if (base::ascii_iequals(base::trim(line), wanted_title)) continue;
    }
    if (!blank) {
      kept.push_back(std::move(line));
    } else if (!kept.empty() && !kept.back().empty()) {
      kept.emplace_back();
    }
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();

  std::string text;
  if (!wanted_title.empty()) {
    text += wanted_title;
    if (!kept.empty()) text += "\n\n";
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) text += '\n';
    text += kept[i];
  }
  text += '\n';
  if (base::trim(text).empty()) return base::fail(std::string(kEmptyPdfSource));
  return text;
}

}  // namespace documents
