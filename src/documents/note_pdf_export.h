#pragma once
// A note as a PDF file: its Markdown reduced to plain text (note_pdf_text.h)
// and typeset with Pango on cairo's PDF surface, US Letter pages, the title
// in bold on top, long lines wrapped and pages broken as the text fills them.
//
// The themed renderer, a script of the bundled brief runtime, needs that
// runtime's script interpreter, which this build does not carry: a runtime
// folder that holds the script is noted on standard error and the plain
// path answers. A script found inside a vault is never run — a synced or
// shared vault is outside input.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace document_conversion {

inline constexpr std::size_t kPdfExportLimit = 32'000'000;
inline constexpr std::string_view kPdfTooLarge = "The generated PDF is too large for the managed export lane.";
inline constexpr std::string_view kNotAPdf = "The local exporter did not produce a valid PDF copy.";
inline constexpr std::string_view kThemedRuntimeMissing =
    "the themed PDF renderer needs the bundled script runtime, which this build does not include";

// The PDF bytes ("%PDF-…") of `text`, whose first line is printed in bold
// when `bold_first_line`. Errors: kPdfTooLarge past `limit` bytes, kNotAPdf
// when cairo fails.
base::Result<std::string> typeset_text_pdf(std::string_view title, std::string_view text, bool bold_first_line,
                                           std::size_t limit = kPdfExportLimit);

// The note's PDF. `vault_root` is the note's vault (nothing in it is run);
// `runtime_root` the bundled brief runtime's folder, when there is one.
// Errors: kEmptyPdfSource, those of typeset_text_pdf.
base::Result<std::string> export_note_pdf_bytes(const std::filesystem::path& vault_root,
                                                const std::optional<std::filesystem::path>& runtime_root,
                                                std::string_view title, std::string_view markdown);

}  // namespace document_conversion
