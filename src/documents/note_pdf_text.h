#pragma once
// A note's Markdown as the plain text its PDF copy prints: headings, bullets,
// links and emphasis reduced to their words, code blocks kept as written,
// the title on top and not repeated. Pure.
#include <string>
#include <string_view>

#include "base/result.h"

namespace documents {

inline constexpr std::string_view kEmptyPdfSource = "The editable source is empty, so there is nothing to export.";

// Line by line: fence lines (``` after trimming) toggle a code block and
// vanish; code lines keep everything but trailing white space; every other
// line is trimmed, loses its leading "#" marks, turns a leading "- " or
// "* " into "• ", keeps only the text of links and images, and loses "**",
// "__", "~~" and backticks, with "<br>" and "<br/>" read as a space. Blank
// lines at the start are skipped and the first line that matches the title
// (ASCII case ignored) is dropped; runs of blank lines become one, and
// trailing ones vanish. The result: the trimmed title, an empty line, the
// lines, and a final line feed. Error: kEmptyPdfSource when all is blank.
base::Result<std::string> note_plain_text(std::string_view title, std::string_view markdown);

}  // namespace documents
