/*
 * Turns a note's Markdown into PDF bytes by running an external script in a scratch folder and
 * reading back the file it leaves there. The factory at the end stores the options in a callable
 * that looks the script up on each call and, when there is one, makes a full run with it. Within a
 * run the folder, the source file, the process and the result file follow in that order, and the
 * first failure ends the run with its own sentence.
 */
#include "brief/themed_note_pdf.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "organizer/text_cuts.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/scratch_folder.h"
#include "platform/user_temp_dir.h"

namespace brief::routines {

namespace {

namespace fs = std::filesystem;

// note.pdf as the renderer left it in the workspace: a regular file (a link
// is refused, not followed) whose size is judged before it is read, so an
// oversized file is never held in memory.
base::Result<std::string> read_rendered_pdf(const fs::path& workspace) {
  auto folder = platform::files::RootDir::open(workspace);
  if (!folder) return base::fail("read rendered PDF: " + folder.error());
  auto place = platform::files::BeneathPath(*folder).child("note.pdf");
  if (!place) return base::fail(std::string(kRendererNoCopy));
  auto info = platform::files::stat_at(*place);
  if (!info) return base::fail("read rendered PDF: " + base::system_error_text(info.error()));
  // A file of exactly kPdfExportLimit bytes still passes. The test covers regular files only; for
  // anything else st_size is not a content length, so the outcome is left to the read below.
  if (S_ISREG(info->st_mode) && static_cast<std::uint64_t>(info->st_size) > documents::kPdfExportLimit) {
    return base::fail(std::string(documents::kPdfTooLarge));
  }
  auto bytes = platform::files::read_file_bytes(*place);
  if (!bytes) return base::fail("read rendered PDF: " + base::system_error_text(bytes.error()));
  // Exit status 0 does not prove that a PDF was written: an empty file, or one holding an error
  // page, ends here.
  if (bytes->size() <= 4 || !bytes->starts_with("%PDF-")) return base::fail(std::string(kRendererNotAPdf));
  // Checked again on what was read: the size may have changed since.
  if (bytes->size() > documents::kPdfExportLimit) {
    return base::fail(std::string(documents::kPdfTooLarge));
  }
  return std::move(*bytes);
}

}  // namespace

base::Result<std::string> render_note_pdf(const fs::path& script, const fs::path& vault_root, std::string_view title,
                                          std::string_view markdown, const ThemedPdfOptions& options) {
  fs::path parent;
  if (options.scratch_parent) {
    parent = *options.scratch_parent;
  } else {
    auto temp = platform::user_temp_dir();
    if (!temp) return base::fail("create PDF export workspace: " + temp.error());
    parent = *temp;
  }
  // The folder lives as long as this local. The PDF is read into the return value before locals
  // are destroyed, so the result does not depend on the folder afterwards.
  auto workspace = platform::ScratchFolder::make(parent, "velkin-note-pdf-");
  if (!workspace) return base::fail("create PDF export workspace: " + workspace.error());
  const fs::path input = workspace->path() / "note.md";
  const fs::path output = workspace->path() / "note.pdf";
  if (auto written = platform::files::write_atomic(input, markdown, ".velkin-note-pdf-"); !written) {
    return base::fail("prepare PDF source: " + written.error());
  }

  ScriptRun run;
  run.bun = find_bun();
  run.script = script;
  run.args = {"--in", input.string(), "--out", output.string(), "--title", std::string(title)};
  run.env = env::orlet_runtime_env(vault_root);
  run.working_dir = workspace->path();
  run.capture_err = true;
  // Only the first few hundred characters are shown; the rest is dropped
  // as it arrives.
  run.max_out_bytes = 64 * 1024;
  run.limit = options.limit;
  const ScriptRunner& runner = options.runner ? options.runner : real_script_runner();
  auto ran = runner(run);
  if (!ran) return base::fail("start the themed PDF renderer: " + ran.error());
  // Judged before the exit status, so a stopped run is reported as too slow and not by whatever
  // status or partial output it ended with.
  if (ran->timed_out) return base::fail(std::string(kRendererTimedOut));
  if (ran->exit_code != 0) {
    // Kept in a named local because `said` is a view into it. Conversion comes before the cut to
    // kRendererErrorChars, since the byte cap on the output may have split a character. Output of
    // nothing but white space counts as silence.
    const std::string error = base::to_valid_utf8(ran->err);
    std::string_view said = base::trim(error);
    if (said.empty()) return base::fail(std::string(kRendererNoCopy));
    return base::fail(fmt::format("themed PDF renderer: {}", organizer::first_chars(said, kRendererErrorChars)));
  }
  return read_rendered_pdf(workspace->path());
}

documents::ThemedPdfRenderer themed_note_pdf_renderer(ThemedPdfOptions options) {
  return [options = std::move(options)](const fs::path& vault_root, const fs::path& runtime_root,
                                        std::string_view title,
                                        std::string_view markdown) -> documents::ThemedPdf {
    auto script = render_document_script(runtime_root);
    // An empty optional means there is no renderer to run, which the caller can tell apart from a
    // run that failed and carries an error.
    if (!script) return std::nullopt;
    return render_note_pdf(*script, vault_root, title, markdown, options);
  };
}

}  // namespace brief::routines
