/*
 * Recognises open check-box items in Markdown lines, reads their text and ticks them. Reading and
 * ticking share the same two steps, first the list marker and then the box, so both accept the
 * same markers and box forms. These steps pass views into the caller's line and copy only the
 * final text. Reading a listed task also gathers the indented lines below it, while ticking
 * rewrites a single line. Nothing is kept between calls.
 */
#include "store/tasks.h"

#include <array>

#include "base/unicode.h"

namespace store {
namespace {

// The rest after the list marker of an item ("- ", "* ", or "N. "), or none.
std::optional<std::string_view> after_task_marker(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("* ")) return line.substr(2);
  if (auto rest = strip_ordered_marker(line); rest && rest->starts_with(' ')) return rest->substr(1);
  return std::nullopt;
}

// The starters are compared as plain prefixes, so an indented "#tag" ends the task text just as "#
// Heading" does. Numbered items need the space: "2. b" ends it, "2.5 km" does not.
bool ends_continuation(std::string_view text) {
  static constexpr std::array<std::string_view, 8> kStarters = {"- ", "* ", "+ ", "```", "~~~", "#", ">", "|"};
  for (std::string_view starter : kStarters) {
    if (text.starts_with(starter)) return true;
  }
  auto rest = strip_ordered_marker(text);
  return rest && rest->starts_with(' ');
}

// Counts code points rather than bytes, so a multi-byte white-space character counts as one. A
// leading tab is enough alone; otherwise two white-space characters are needed.
bool is_indented(std::string_view line) {
  if (line.starts_with('\t')) return true;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < line.size() && count < 2) {
    std::size_t before = pos;
    if (!base::is_whitespace(base::next_code_point(line, pos))) {
      pos = before;
      break;
    }
    ++count;
  }
  return count >= 2;
}

template <class Line>
std::optional<std::string> task_text_at_impl(const std::vector<Line>& lines, std::size_t index) {
  if (index >= lines.size()) return std::nullopt;
  auto text = open_task_text(base::trim_start(lines[index]));
  if (!text) return std::nullopt;
  for (std::size_t next = index + 1; next < lines.size(); ++next) {
    std::string_view line = lines[next];
    // The blank test is needed besides the indent test, since a line of only spaces would pass as
    // indented.
    if (base::trim(line).empty() || !is_indented(line)) break;
    std::string_view content = base::trim_start(line);
    if (ends_continuation(content)) break;
    *text += ' ';
    *text += content;
  }
  return text;
}

}  // namespace

std::optional<std::string_view> open_checkbox_rest(std::string_view text) {
  if (!text.starts_with("[ ]") && !text.starts_with("[/]")) return std::nullopt;
  std::string_view rest = text.substr(3);
  if (rest.empty()) return std::nullopt;
  std::size_t pos = 0;
  if (!base::is_whitespace(base::next_code_point(rest, pos))) return std::nullopt;
  return rest;
}

std::optional<std::string_view> strip_ordered_marker(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // The size test comes before the index, so "12" without a dot is refused without reading past
  // the end.
  if (digits == 0 || digits >= text.size() || text[digits] != '.') return std::nullopt;
  return text.substr(digits + 1);
}

std::optional<std::string> open_task_text(std::string_view line) {
  auto after_marker = after_task_marker(line);
  if (!after_marker) return std::nullopt;
  auto rest = open_checkbox_rest(*after_marker);
  if (!rest) return std::nullopt;
  std::string_view text = base::trim(*rest);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> task_text_at(const std::vector<std::string_view>& lines, std::size_t index) {
  return task_text_at_impl(lines, index);
}

std::optional<std::string> task_text_at(const std::vector<std::string>& lines, std::size_t index) {
  return task_text_at_impl(lines, index);
}

// The text after the box may be blank here: "- [ ] " is ticked although open_task_text returns
// none for it.
std::optional<std::string> toggle_task_line(std::string_view line) {
  std::string_view content = base::trim_start(line);
  auto after_marker = after_task_marker(content);
  if (!after_marker || !open_checkbox_rest(*after_marker)) return std::nullopt;
  // The marker helpers only cut from the front, so the remainder is a suffix of the line and the
  // size difference is the box's byte offset. For "  - [ ] a" that is 9 - 5 = 4.
  std::size_t box = line.size() - after_marker->size();
  std::string out(line);
  out.replace(box, 3, "[x]");
  return out;
}

}  // namespace store
