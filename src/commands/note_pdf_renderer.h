#pragma once
// Turns a note's body into the bytes of a PDF for corpus_export_note_pdf.
// The renderer is a process-wide state object registered by the application;
// while none is registered the export answers kPdfExporterUnavailable and
// stores nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace commands {

inline constexpr std::string_view kPdfExporterUnavailable =
    "PDF export isn't available in this build yet — nothing was exported.";

// The title of the save dialog of a note's PDF written to a chosen place.
inline constexpr std::string_view kExportPdfDialogTitle = "Export as PDF";

class NotePdfRenderer {
 public:
  virtual ~NotePdfRenderer() = default;

  // The PDF's bytes (beginning "%PDF-") for the Markdown `body` under the
  // document title `title`, or the renderer's sentence. `vault_root` is the
  // note's vault (outside input: nothing found in it is ever run) and
  // `runtime_root` the folder of the bundled brief runtime, when there is
  // one. Runs on a
  // blocking worker without any lock held; may take seconds.
  virtual base::Result<std::string> render(const std::filesystem::path& vault_root,
                                           const std::optional<std::filesystem::path>& runtime_root,
                                           std::string_view title, std::string_view body) = 0;
};

}  // namespace commands
