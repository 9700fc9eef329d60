/*
 * Cuts and cleans UTF-8 text by walking it one code point at a time, so multi-byte characters stay
 * whole.
 */
#include "organizer/text_cuts.h"

#include "base/unicode.h"

namespace organizer {

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen) base::next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string one_line(std::string_view text) {
  std::string out;
  bool gap = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = base::next_code_point(text, pos);
    bool separator = base::is_whitespace(cp) || base::is_control_character(cp) || cp == 0x2028 || cp == 0x2029;
    if (separator) {
      // Stays false while nothing is written, and a pending gap is written only before a further
      // character, so " a\n\tb " becomes "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

bool unfit_for_front_matter(std::string_view text) { return base::has_control_or_line_separator(text); }

}  // namespace organizer
