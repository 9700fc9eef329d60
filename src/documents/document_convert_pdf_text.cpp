/*
 * Extracts a PDF's embedded text by handing a page-reading callback to a joining loop that knows
 * nothing of PDFs. The loop asks for pages from 1 upwards until the callback answers none, and
 * stops early once the text passes the limit.
 */
#include "documents/document_convert_pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

#include "base/unicode.h"
#include "documents/document_libraries.h"

namespace documents {

namespace {

// poppler's complaints about damaged files go to standard error otherwise.
void quiet(const std::string&, void*) {}

base::Result<std::string> reader_failure(std::string_view why) {
  return base::fail("The local PDF reader could not extract text: " + std::string(why));
}

}  // namespace

base::Result<std::string> join_page_texts(const std::function<std::optional<std::string>(std::size_t)>& page,
                                          std::size_t limit) {
  std::string joined;
  bool any = false;
  for (std::size_t n = 1;; ++n) {
    std::optional<std::string> text = page(n);
    if (!text) break;
    // Skipped before the separator is added, so pages "A", blank, "B" give a single separator
    // between "A" and "B".
    if (base::trim(*text).empty()) continue;
    if (any) joined += kPageSeparator;
    joined += base::trim_end(*text);
    any = true;
    // Separators count towards the limit, and a text of exactly the limit passes.
    if (joined.size() > limit) return base::fail(std::string(kPdfTextTooLarge));
  }
  if (!any) return base::fail(std::string(kNoPdfText));
  return joined;
}

base::Result<std::string> pdf_text(std::string_view bytes) {
  // poppler takes the length as an int, so this guards the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return reader_failure("the file is too large");
  // Asked before loading: without the library the load answers null, which would be reported as an
  // unreadable PDF.
  if (!pdf_reader_opens()) return reader_failure("the PDF library (poppler) cannot be opened");
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return reader_failure("the file is not a readable PDF");
  // A file protected by an owner password alone opens with empty passwords.
  if (document->is_locked() && document->unlock("", "")) return reader_failure("the PDF is protected by a password");
  const int pages = document->pages();
  return join_page_texts([&](std::size_t n) -> std::optional<std::string> {
    if (n > static_cast<std::size_t>(pages)) return std::nullopt;
    // Pages are counted from 1 by the loop and from 0 by poppler, so n = 1 reads index 0.
    std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(n - 1)));
    if (!page) return std::nullopt;
    poppler::byte_array utf8 = page->text().to_utf8();
    return base::to_valid_utf8(std::string_view(utf8.data(), utf8.size()));
  });
}

}  // namespace documents
