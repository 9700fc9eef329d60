/*
 * Turns one vault document into DOCX bytes and stores them as a new file. convert_document drives
 * the work: it resolves the source under the state lock, releases the lock, opens and measures the
 * file, checks the target, reads the bytes and passes them to convert_document_bytes. That
 * function handles PDF text in memory and sends the other formats through run_office_converter in
 * a scratch folder. The checks that can refuse cheaply come before the slow run, and each failure
 * returns at once with its message.
 */
#include "documents/document_convert.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "documents/document_convert_docx.h"
#include "documents/document_convert_pdf_text.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/bounded_run.h"
#include "platform/environment.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "platform/scratch_folder.h"
#include "platform/user_temp_dir.h"
#include "store/item_files.h"
#include "store/managed_files.h"
#include "store/paths.h"
#include "store/wire_ids.h"

namespace documents {

namespace {

namespace fs = std::filesystem;

// A path that is missing or cannot be examined counts as not executable; the error code is dropped
// on purpose.
bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return platform::files::is_regular_file(path, ec) && platform::files::may_execute(path);
}

// Whether `path`, its links followed, lies in one of the folders (compared
// component by component, canonical on both sides where they exist).
bool lies_inside_any(const fs::path& path, const std::vector<fs::path>& folders) {
  std::error_code ec;
  // Resolving links first matters: a link outside the folders may lead into one of them. If that
  // fails, the path is compared by its text, with "." and ".." folded.
  fs::path real = platform::files::weakly_canonical(path, ec);
  if (ec) real = path.lexically_normal();
  for (const fs::path& folder : folders) {
    fs::path root = platform::files::weakly_canonical(folder, ec);
    if (ec) root = folder.lexically_normal();
    // The folder contains the path when all of its components were matched. "/a/vault" contains
    // "/a/vault/bin/x" but not "/a/vault2/x", which a plain string prefix would let through.
    auto [end, at] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (end == root.end()) return true;
  }
  return false;
}

// A file URL of an absolute path, for LibreOffice's -env:UserInstallation.
std::string file_url(const fs::path& path) {
  std::string out = "file://";
  // Taken as unsigned, a byte above 127 still prints as two hex digits. A space (32) becomes
  // "%20", and UTF-8 names are escaped byte by byte.
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

base::Result<std::string> run_office_converter(const OfficeConverter& converter, const fs::path& workspace,
                                               const fs::path& input) {
  if (!converter.program) return base::fail(std::string(kNoOfficeConverter));
  // A profile of its own: no settings, macros or recovery state of the
  // user's, and no hand-over to a LibreOffice the user has open.
  const std::vector<std::string> args = {
      "-env:UserInstallation=" + file_url(workspace / "profile"),
      "--headless",
      "--invisible",
      "--nologo",
      "--nodefault",
      "--nolockcheck",
      "--norestore",
      "--convert-to",
      "docx:MS Word 2007 XML",
      "--outdir",
      workspace.string(),
      input.string(),
  };
  platform::BoundedRunOptions options;
  options.capture_out = true;
  // Standard error is captured because it becomes the failure message below.
  options.capture_err = true;
  options.limit = converter.limit;
  options.max_out_bytes = 64 * 1024;
  // Files the converter writes to relative paths then land in the workspace, which is removed
  // afterwards.
  options.working_dir = workspace;
  auto ran = platform::run_bounded(*converter.program, args, options);
  if (!ran) return base::fail("start the system document converter: " + ran.error());
  if (ran->timed_out) {
    return base::fail(std::string(kConverterTimedOut));
  }
  if (ran->exit_code != 0) {
    // The output can hold arbitrary bytes, so it is made valid UTF-8 before it enters a message.
    // If only whitespace remains, the fixed text is used instead.
    std::string error(base::trim(base::to_valid_utf8(ran->err)));
    if (error.empty()) return base::fail(std::string(kConverterSilentFailure));
    return base::fail("The system document converter failed: " + error);
  }
  std::error_code ec;
  // The converter names its output after the input: "editable.doc" gives "editable.docx". This
  // name must therefore change together with the input name in convert_document_bytes.
  const fs::path output = workspace / "editable.docx";
  auto size = platform::files::file_size(output, ec);
  // A converter can exit with 0 and still write nothing; the missing file is caught here.
  if (ec) return base::fail("read converted DOCX: " + base::system_error_text(ec));
  // A copy many times larger than any source allowed is not the document:
  // it is not read into memory.
  if (size > kSourceLimit * 4) return base::fail(std::string(kNotADocx));
  // A link found under the output name is not followed, so no file outside the workspace is read
  // in its place.
  auto bytes = platform::files::read_file_bytes_no_follow(output);
  if (!bytes) return base::fail("read converted DOCX: " + base::system_error_text(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

OfficeConverter system_office_converter() {
  OfficeConverter converter;
  std::vector<fs::path> folders;
  // Without PATH the list stays empty, and only the fixed location at the end is tried.
  if (const auto path = platform::process_getenv("PATH")) {
    std::string_view rest = *path;
    for (;;) {
      auto end = rest.find(':');
      fs::path folder(std::string(rest.substr(0, end)));
      // "/usr/bin::bin" splits into "/usr/bin", an empty entry and "bin"; only the first is
      // absolute and kept.
      if (folder.is_absolute()) folders.push_back(folder);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // The name is the outer loop, so "soffice" in the last folder wins over "libreoffice" in the
  // first.
  for (const char* name : {"soffice", "libreoffice"}) {
    for (const auto& folder : folders) {
      if (is_executable_file(folder / name)) {
        converter.program = folder / name;
        return converter;
      }
    }
  }
  if (fs::path fallback = "/usr/lib/libreoffice/program/soffice"; is_executable_file(fallback)) {
    converter.program = fallback;
  }
  // `program` may still be empty here; run_office_converter reports that when a conversion needs
  // it.
  return converter;
}

base::Result<std::string> convert_document_bytes(std::string_view source, std::string_view extension,
                                                 const OfficeConverter& converter) {
  std::string docx;
  // Extensions are compared exactly, so "PDF" or ".pdf" would end in the refusal below;
  // convert_document lowers the case and strips the dot first.
  if (extension == "pdf") {
    // Read and written in memory: no workspace, no outside program.
    auto text = pdf_text(source);
    if (!text) return base::fail(std::move(text.error()));
    auto built = plain_text_docx(*text);
    if (!built) return base::fail(std::move(built.error()));
    docx = std::move(*built);
  } else if (extension == "doc" || extension == "rtf" || extension == "odt") {
    fs::path parent;
    if (converter.scratch_parent) {
      parent = *converter.scratch_parent;
    } else {
      auto temp = platform::user_temp_dir();
      if (!temp) return base::fail("create conversion workspace: " + temp.error());
      parent = *temp;
    }
    // The workspace lives until this branch ends. By then the result has been read into `docx`, so
    // nothing depends on the folder any more.
    auto workspace = platform::ScratchFolder::make(parent, "velkin-convert-");
    if (!workspace) return base::fail("create conversion workspace: " + workspace.error());
    // The converter reads a private copy, so what it opens is exactly what
    // was checked, whatever happens in the vault meanwhile.
    const fs::path input = workspace->path() / ("editable." + std::string(extension));
    if (auto written = platform::files::write_atomic(input, source, ".velkin-convert-"); !written) {
      return base::fail("prepare conversion source: " + written.error());
    }
    auto converted = run_office_converter(converter, workspace->path(), input);
    if (!converted) return base::fail(std::move(converted.error()));
    docx = std::move(*converted);
  } else {
    return base::fail(fmt::format(".{} has no faithful local DOCX conversion path", extension));
  }
  // A DOCX is a ZIP package and starts with the letters PK. The test covers both routes and looks
  // at those two bytes only.
  if (docx.size() < 2 || !docx.starts_with("PK")) return base::fail(std::string(kNotADocx));
  return docx;
}

base::Status require_writable_target(store::CorpusState& state, std::string_view root_id) {
  // A root that cannot be reached and a root that refuses writing both come back through the same
  // Status.
  return state.with_root(root_id, [](store::CorpusStore& store) -> base::Status {
    if (store.read_only() || store.out_of_range()) return base::fail(std::string(kTargetNotWritable));
    return {};
  });
}

base::Result<std::string> convert_document(store::CorpusState& state, std::string_view wire_id,
                                           const OfficeConverter& converter) {
  // The source, found beneath its root under the lock; the place keeps the
  // root's handle, so it stays usable after the lock is let go.
  struct Source {
    std::string rel;
    std::string name;
    platform::files::BeneathPath place;
    // For messages only; the file is opened through `place`.
    fs::path shown;
    // The roots of every open vault, not just the source's, since the converter must lie in none
    // of them.
    std::vector<fs::path> vault_roots;
  };
  // The guard ends with this lambda, on early returns too, so reading and converting run without
  // the lock. The result holds values of its own rather than references into the state, which may
  // change once the lock is free.
  auto source = [&]() -> base::Result<Source> {
    auto guard = state.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    auto [root_id, rel] = (*guard)->route_wire_id(wire_id);
    // Worked out from the relative path alone, so a name that is refused costs no file access.
    auto name = store::converted_document_name(fs::path(rel));
    if (!name) return base::fail(std::move(name.error()));
    auto store = (*guard)->root(root_id);
    if (!store) return base::fail(std::move(store.error()));
    auto place = store::resolve_in_root((*store)->root(), rel);
    if (!place) return base::fail(std::move(place.error()));
    fs::path shown = (*store)->root() / rel;
    std::vector<fs::path> vault_roots;
    for (const auto& [id, open] : (*guard)->roots) vault_roots.push_back(open.root());
    return Source{rel, std::move(*name), std::move(*place), std::move(shown), std::move(vault_roots)};
  }();
  if (!source) return base::fail(std::move(source.error()));

  auto fd = platform::files::open_regular(source->place);
  if (!fd) {
    // Both codes are reported as "not a file"; any other failure keeps the system's own text.
    if (fd.error() == EISDIR || fd.error() == EINVAL)
      return base::fail(fmt::format("not a file: {}", source->shown.string()));
    return base::fail(fmt::format("read {}: {}", source->shown.string(), base::system_error_text(fd.error())));
  }
  // Measured on the open descriptor, not by path: replacing the file under that name cannot make
  // the size belong to one file and the bytes to another.
  auto info = platform::files::stat_open(fd->get());
  if (!info) {
    return base::fail(fmt::format("read {}: {}", source->shown.string(), base::system_error_text(info.error())));
  }
  // The limit itself is allowed: 32,000,000 bytes pass and 32,000,001 do not.
  if (info->size > kSourceLimit) return base::fail(std::string(kSourceTooLarge));
  // "Report.DOC" gives ".doc" and then "doc"; a name without an extension gives an empty string
  // and is refused.
  std::string extension = base::ascii_lower(fs::path(source->rel).extension().string());
  if (extension.starts_with('.')) extension.erase(0, 1);
  if (extension.empty()) return base::fail("this file has no supported document extension");

  // The copy goes to the active vault, which need not be the one holding the source. Its
  // writability is tested before the read and the conversion, which by default may take up to 120
  // seconds, so a read-only target fails early.
  auto active = state.default_root_id();
  if (!active) return base::fail(std::move(active.error()));
  if (auto writable = require_writable_target(state, *active); !writable)
    return base::fail(std::move(writable.error()));

  auto bytes = platform::files::read_descriptor(fd->get(), static_cast<std::size_t>(info->size));
  if (!bytes)
    return base::fail(fmt::format("read {}: {}", source->shown.string(), base::system_error_text(bytes.error())));
  // Grown since it was measured: judged again on what was read.
  if (bytes->size() > kSourceLimit) return base::fail(std::string(kSourceTooLarge));

  // A vault is outside input (synced, shared, downloaded): a converter
  // found inside one is never run.
  if (extension != "pdf" && converter.program && lies_inside_any(*converter.program, source->vault_roots)) {
    // PDFs skip this check because they start no program, and a missing program is left for
    // convert_document_bytes to report.
    return base::fail(
        fmt::format("refusing to run a document converter from inside a vault: {}", converter.program->string()));
  }
  auto docx = convert_document_bytes(*bytes, extension, converter);
  if (!docx) return base::fail(std::move(docx.error()));

  // The id chosen before the conversion is looked up afresh here; if that vault can no longer be
  // reached, the error is returned and no copy is stored.
  auto stored = state.with_root(
      *active, [&](store::CorpusStore& store) { return store.files().create_managed_file(source->name, *docx); });
  if (!stored) return base::fail(std::move(stored.error()));
  return store::compose_root_id(*active, *stored);
}

}  // namespace documents
