#pragma once
// What the documents tests share: PDFs drawn with cairo, a PDF's pages read
// back with poppler, and one entry of a DOCX package read with libzip.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents_test {

// A PDF with one page per entry, each page showing its text (a blank entry
// leaves the page empty).
std::string pdf_with_pages(const std::vector<std::string>& pages);

// The text of every page, or none when poppler cannot read the bytes.
std::optional<std::vector<std::string>> pdf_page_texts(std::string_view pdf);

// A note's PDF as the plain way of typesetting makes it: the whole text as
// one Pango layout at the page's width, printed line by line, a new page
// whenever a line would cross the bottom margin; the first line bold and
// larger when `bold_first_line`. The same fonts, margins and metadata as the
// exporter; slow on long texts, so only for small fixtures.
std::string whole_layout_pdf(std::string_view title, std::string_view text, bool bold_first_line);

// The PDF without its creation time, so two copies made apart compare.
std::string without_creation_date(std::string_view pdf);

// The named entry of a ZIP package, or none.
std::optional<std::string> zip_entry(std::string_view package, const char* name);

}  // namespace documents_test
