#pragma once
// Small text shapings the organizer's prompts, answers and pages share.
#include <cstddef>
#include <string>
#include <string_view>

namespace organizer {

// The first `count` characters (Unicode scalar values) of UTF-8 text; the
// whole text when it is shorter. Never cuts inside a character.
std::string_view first_chars(std::string_view text, std::size_t count);

// The text's words (runs between Unicode white space, control characters and
// line or paragraph separators) joined by single spaces: one clean line, so
// nothing a model or a file name carries can break a line-based format.
std::string one_line(std::string_view text);

// True when the text holds a control character or a line or paragraph
// separator, which a value written into a note's metadata block must not.
bool unfit_for_front_matter(std::string_view text);

}  // namespace organizer
