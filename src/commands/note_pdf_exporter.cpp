/*
 * Adapts documents::export_note_pdf_bytes to the NotePdfRenderer interface. The factory's options
 * are turned into a themed renderer once, at construction, and the object hands that renderer to
 * the export on each render call.
 */
#include "commands/note_pdf_exporter.h"

#include "documents/note_pdf_export.h"

namespace commands {

namespace {

class ThemedNotePdfRenderer final : public NotePdfRenderer {
 public:
  explicit ThemedNotePdfRenderer(brief::routines::ThemedPdfOptions options)
      : themed_(brief::routines::themed_note_pdf_renderer(std::move(options))) {}

  base::Result<std::string> render(const std::filesystem::path& vault_root,
                                   const std::optional<std::filesystem::path>& runtime_root, std::string_view title,
                                   std::string_view body) override {
    // The export's result, failure included, goes back unchanged.
    return documents::export_note_pdf_bytes(vault_root, runtime_root, title, body, themed_);
  }

 private:
  documents::ThemedPdfRenderer themed_;
};

}  // namespace

std::shared_ptr<NotePdfRenderer> note_pdf_renderer(brief::routines::ThemedPdfOptions themed) {
  return std::make_shared<ThemedNotePdfRenderer>(std::move(themed));
}

}  // namespace commands
