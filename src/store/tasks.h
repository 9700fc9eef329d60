#pragma once
// Open task lines of Markdown: list items ("- ", "* " or "N. ") whose check
// box is open, "[ ]" (to do) or "[/]" (in progress), followed by white space.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The rest after an opening "[ ]" or "[/]" that a white-space character
// follows (the white space included); none otherwise ("[x]", or a box at the
// very end of the text).
std::optional<std::string_view> open_checkbox_rest(std::string_view text);

// The rest after one or more ASCII digits and a "."; none otherwise.
std::optional<std::string_view> strip_ordered_marker(std::string_view text);

// For a line without its leading white space: the trimmed text after the open
// box of "- [ ] …", "* [ ] …" or "N. [ ] …"; none when it is empty or the line
// is no open task ("+ " bullets are none).
std::optional<std::string> open_task_text(std::string_view line);

// The task text of lines[index] with its continuation lines appended (each
// after one space, leading white space removed): following non-blank lines
// indented by two or more characters or by a tab that do not begin a list
// item, fence, heading, quote or table row. None past the end or for a line
// that is no task.
std::optional<std::string> task_text_at(const std::vector<std::string_view>& lines, std::size_t index);
std::optional<std::string> task_text_at(const std::vector<std::string>& lines, std::size_t index);

// The line with its open box replaced by "[x]", indentation and rest kept;
// none for a line that is no open task. Never reopens a completed task.
std::optional<std::string> toggle_task_line(std::string_view line);

}  // namespace store
