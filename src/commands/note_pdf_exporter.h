#pragma once
// The application's note PDF renderer (documents/note_pdf_export.h): the
// themed copy by the bundled brief runtime's document script when the
// runtime and `bun` are there (brief/themed_note_pdf.h), else the note
// typeset as plain text. Registered as the process-wide NotePdfRenderer by
// the application's start-up.
#include <memory>

#include "brief/themed_note_pdf.h"
#include "commands/note_pdf_renderer.h"

namespace commands {

std::shared_ptr<NotePdfRenderer> note_pdf_renderer(brief::routines::ThemedPdfOptions themed = {});

}  // namespace commands
