#pragma once
// The application's note PDF renderer: the note typeset as plain text
// (documents/note_pdf_export.h). Registered as the process-wide
// NotePdfRenderer by the application's start-up.
#include <memory>

#include "commands/note_pdf_renderer.h"

namespace commands {

std::shared_ptr<NotePdfRenderer> plain_note_pdf_renderer();

}  // namespace commands
