#pragma once
// The themed copy of a note's PDF: the bundled runtime's
// `scripts/render-document.ts`, started with `bun` in a scratch folder of
// its own (mode 0700, removed afterwards whatever happens) that holds the
// note's Markdown as "note.md" and receives "note.pdf". The script gets the
// vault's brief environment (env::orlet_runtime_env), whose
// VELKIN_ORLET_CONFIG leads it to the configuration's PDF palette — the
// resolved palette brief_palette.h stores — so the copy wears the colours
// the user chose. Only the bundled runtime's script is ever run: a copy in
// the vault's Orlet home is outside input and is not looked at.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "brief/brief_runtime.h"
#include "documents/note_pdf_export.h"

namespace brief::routines {

// A renderer that has not finished by then is stopped (its whole process
// group) and the plain copy is made.
inline constexpr std::chrono::seconds kRenderDocumentLimit{120};
// How much of the renderer's error output its failure sentence carries.
inline constexpr std::size_t kRendererErrorChars = 300;

inline constexpr std::string_view kRendererNoCopy = "the themed PDF renderer did not produce a copy";
inline constexpr std::string_view kRendererNotAPdf = "the themed PDF renderer did not produce a valid PDF copy";
inline constexpr std::string_view kRendererTimedOut = "the themed PDF renderer took too long and was stopped";

struct ThemedPdfOptions {
  // Empty: real_script_runner().
  ScriptRunner runner;
  std::chrono::milliseconds limit = kRenderDocumentLimit;
  // Where the scratch folder is made; none: the user's temporary folder
  // (platform/user_temp_dir.h).
  std::optional<std::filesystem::path> scratch_parent;
};

// One run of `script` for the note: `bun` (find_bun) with the script, "--in"
// note.md, "--out" note.pdf, "--title" `title`; no input; the process's
// environment plus env::orlet_runtime_env(`vault_root`). Success is exit
// status 0 and a note.pdf (a regular file, not a link) of more than 4 bytes
// that begins with "%PDF-" and has at most documents::
// kPdfExportLimit bytes. Errors: "create PDF export workspace: {}", "prepare
// PDF source: {}", "start the themed PDF renderer: {}", kRendererTimedOut,
// "themed PDF renderer: {}" (its error output, invalid UTF-8 replaced,
// trimmed, the first kRendererErrorChars characters) or kRendererNoCopy when
// it said nothing, "read rendered PDF: {}", kRendererNotAPdf,
// documents::kPdfTooLarge.
base::Result<std::string> render_note_pdf(const std::filesystem::path& script, const std::filesystem::path& vault_root,
                                          std::string_view title, std::string_view markdown,
                                          const ThemedPdfOptions& options = {});

// The themed renderer of the note PDF export: nothing to run when the
// runtime folder holds no `scripts/render-document.ts` (render_document_
// script), else render_note_pdf with it.
documents::ThemedPdfRenderer themed_note_pdf_renderer(ThemedPdfOptions options = {});

}  // namespace brief::routines
