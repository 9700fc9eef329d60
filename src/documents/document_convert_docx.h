#pragma once
// A small DOCX package of plain text, for text that has no document of its
// own (a PDF's extracted pages): one paragraph per line, a page break for
// every form feed, one font for the whole document. Pure; builds the ZIP
// package in memory (libzip).
#include <string>
#include <string_view>

#include "base/result.h"

namespace documents {

struct DocxFont {
  std::string family = "Arial";
  // Word measures font sizes in half points: 22 is 11 pt.
  int half_points = 22;
};

// The package's bytes (they begin "PK"). Lines are split at line feeds; a
// carriage return is dropped, a tab stays a tab, invalid UTF-8 becomes
// U+FFFD and the other control characters, which XML cannot carry, are
// left out. Errors: "build DOCX package: {}" (libzip's words).
base::Result<std::string> plain_text_docx(std::string_view text, const DocxFont& font = {});

}  // namespace documents
