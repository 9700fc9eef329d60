// The application's start-up registers a note PDF renderer that prints real
// PDFs, so corpus_export_note_pdf works in the running application.
#include <gtest/gtest.h>

#include <memory>

#include "commands/note_pdf_renderer.h"
#include "shell/app_states.h"
#include "store/corpus_state.h"
#include "support/temp_dir.h"

namespace {

TEST(AppStatesNotePdf, TheRegisteredRendererPrintsAPdf) {
  testing_support::TempDir config;
  commands::StateRegistry states;
  ASSERT_TRUE(
      shell::install_app_states(states, {config.path(), std::nullopt}, std::make_shared<store::CorpusState>()));
  auto renderer = states.find<commands::NotePdfRenderer>();
  ASSERT_NE(renderer, nullptr);
  auto pdf = renderer->render(config.path(), std::nullopt, "Title", "# Title\nbody text");
  ASSERT_TRUE(pdf) << pdf.error();
  EXPECT_TRUE(pdf->starts_with("%PDF-"));
}

}  // namespace
