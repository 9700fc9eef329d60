#pragma once
// A note as a PDF file: its Markdown reduced to plain text (note_pdf_text.h)
// and typeset with Pango on cairo's PDF surface, US Letter pages, the title
// in bold on top, long lines wrapped and pages broken as the text fills them.
//
// The themed copy comes first when the layer above supplies a themed
// renderer (the bundled brief runtime's document script, run by `bun`): the
// plain copy answers when there is no runtime or no renderer script, and
// also when the themed renderer fails, which is said in one line on
// standard error and never reaches the caller. A script found inside a
// vault is never run — a synced or shared vault is outside input.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace documents {

inline constexpr std::size_t kPdfExportLimit = 32'000'000;
inline constexpr std::string_view kPdfTooLarge = "The generated PDF is too large for the managed export lane.";
inline constexpr std::string_view kNotAPdf = "The local exporter did not produce a valid PDF copy.";
// When the typesetting libraries (pango, cairo) cannot be opened.
inline constexpr std::string_view kNoTypesetter =
    "The local exporter cannot open its typesetting libraries (pango and cairo); install them and try again.";

// What a themed renderer answers for one note: none when it has nothing to
// run (the plain copy follows, nothing said), else the PDF's bytes — already
// checked to be a PDF within kPdfExportLimit — or the sentence saying why
// not. Its arguments: the note's vault, the bundled runtime's folder, the
// title and the Markdown.
using ThemedPdf = std::optional<base::Result<std::string>>;
using ThemedPdfRenderer = std::function<ThemedPdf(const std::filesystem::path& vault_root,
                                                  const std::filesystem::path& runtime_root, std::string_view title,
                                                  std::string_view markdown)>;

// The PDF bytes ("%PDF-…") of `text`, whose first line is printed in bold
// when `bold_first_line`. Errors: kPdfTooLarge past `limit` bytes, kNotAPdf
// when cairo fails, kNoTypesetter when its libraries cannot be opened.
base::Result<std::string> typeset_text_pdf(std::string_view title, std::string_view text, bool bold_first_line,
                                           std::size_t limit = kPdfExportLimit);

// The note's PDF. `vault_root` is the note's vault (nothing in it is run);
// `runtime_root` the bundled brief runtime's folder, when there is one;
// `themed` the themed renderer, asked only with a runtime folder. A themed
// failure writes "themed PDF export unavailable, using plain text: {}" to
// standard error and the plain copy is made. Errors (the plain copy's
// only): kEmptyPdfSource, those of typeset_text_pdf.
base::Result<std::string> export_note_pdf_bytes(const std::filesystem::path& vault_root,
                                                const std::optional<std::filesystem::path>& runtime_root,
                                                std::string_view title, std::string_view markdown,
                                                const ThemedPdfRenderer& themed = {});

}  // namespace documents
