#include "commands/note_pdf_exporter.h"

#include "documents/note_pdf_export.h"

namespace commands {

namespace {

class PlainNotePdfRenderer final : public NotePdfRenderer {
 public:
  base::Result<std::string> render(const std::filesystem::path& vault_root,
                                   const std::optional<std::filesystem::path>& runtime_root, std::string_view title,
                                   std::string_view body) override {
    return document_conversion::export_note_pdf_bytes(vault_root, runtime_root, title, body);
  }
};

}  // namespace

std::shared_ptr<NotePdfRenderer> plain_note_pdf_renderer() { return std::make_shared<PlainNotePdfRenderer>(); }

}  // namespace commands
