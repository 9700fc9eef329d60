#pragma once
// The embedded text of a PDF, page by page (poppler), joined into one plain
// text for the DOCX copy: pages without text are skipped, the others are
// separated by a page break.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace documents {

inline constexpr std::size_t kPdfTextLimit = 16'000'000;
// Between two pages: the form feed becomes a page break in the copy.
inline constexpr std::string_view kPageSeparator = "\n\n\f\n\n";
inline constexpr std::string_view kNoPdfText =
    "This PDF has no embedded text to convert. It may be scanned; run OCR first, then try again.";
inline constexpr std::string_view kPdfTextTooLarge = "The extracted PDF text is too large for safe local conversion.";

// Joins the texts of pages 1, 2, … as `page` gives them (none past the last
// page): a page whose text is blank is skipped, the others are trimmed at
// their end only and separated by kPageSeparator. The limit (UTF-8 bytes) is
// checked after each page, so an oversized text fails before it is whole.
// Errors: kNoPdfText when no page has text, kPdfTextTooLarge.
base::Result<std::string> join_page_texts(const std::function<std::optional<std::string>(std::size_t)>& page,
                                          std::size_t limit = kPdfTextLimit);

// The joined text of the PDF `bytes`, decrypted when it is protected without
// a user password. Errors: "The local PDF reader could not extract text: {}"
// (also when the PDF library cannot be opened), and those of join_page_texts.
base::Result<std::string> pdf_text(std::string_view bytes);

}  // namespace documents
