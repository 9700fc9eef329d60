#pragma once
// An editable DOCX copy of a legacy document in a vault (Word's DOC, RTF,
// OpenDocument text or PDF), stored as a new managed file of the active
// vault; the source is never changed.
//
// DOC, RTF and ODT go through LibreOffice run headless with a profile of its
// own inside a private workspace, with a time limit; a PDF's embedded text is
// read with poppler and written into a DOCX of our own (Arial 11 pt, a page
// break between pages), so PDFs convert without LibreOffice. The converter is
// always the system's: nothing found in a vault is ever run.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_state.h"

namespace documents {

inline constexpr std::uint64_t kSourceLimit = 32'000'000;
inline constexpr std::string_view kSourceTooLarge =
    "This document is too large for safe local conversion (32 MB maximum).";
inline constexpr std::string_view kTargetNotWritable =
    "Velkin Storage is read-only, so a converted copy cannot be created.";
inline constexpr std::string_view kNotADocx = "The local converter did not produce a valid DOCX package.";
inline constexpr std::string_view kConverterSilentFailure =
    "The system document converter could not create an editable DOCX copy.";
inline constexpr std::string_view kNoOfficeConverter =
    "start the system document converter: LibreOffice is not installed on this computer (soffice was not found)";
inline constexpr std::string_view kConverterTimedOut =
    "The system document converter took longer than its time limit and was stopped.";
inline constexpr std::string_view kConversionWorkerFailed = "conversion worker failed ({})";

// The outside converter of DOC, RTF and ODT files and its limits.
struct OfficeConverter {
  // LibreOffice's soffice; none when it is not installed.
  std::optional<std::filesystem::path> program;
  // The converter is killed at this limit and the conversion fails.
  std::chrono::milliseconds limit{120'000};
  // Where the conversion workspaces are made; none: the user's own
  // temporary folder (platform/user_temp_dir.h).
  std::optional<std::filesystem::path> scratch_parent;
};

// LibreOffice as installed on the system: "soffice", then "libreoffice",
// searched in the absolute folders of PATH only (a relative entry would
// name a folder under the working folder, which may lie in a vault), then
// /usr/lib/libreoffice/program/soffice.
OfficeConverter system_office_converter();

// The DOCX bytes for the document `source` whose extension, lower-cased, is
// `extension` ("doc", "rtf", "odt" or "pdf"). LibreOffice works in a
// workspace of its own, removed whatever the outcome; a PDF is handled in
// memory. Errors: ".{} has no faithful local DOCX conversion path" for any
// other extension, "create conversion workspace: {}", those of pdf_text,
// "prepare conversion source: {}", kNoOfficeConverter, "start the system
// document converter: {}", kConverterTimedOut, "The system document
// converter failed: {}" (its trimmed error output) or
// kConverterSilentFailure, "read converted DOCX: {}", kNotADocx.
base::Result<std::string> convert_document_bytes(std::string_view source, std::string_view extension,
                                                 const OfficeConverter& converter);

// Refuses a root that is read-only or whose format is out of range
// (kTargetNotWritable); "corpus root unavailable: {}", "corpus lock poisoned".
base::Status require_writable_target(store::CorpusState& state, std::string_view root_id);

// The whole conversion of the file named by `wire_id`: its copy's name
// (store::converted_document_name), the file found beneath its root
// without links, at most kSourceLimit bytes, the active vault writable,
// the conversion without any lock held, and the copy stored in the active
// vault's storage under the first free name. Answers the copy's wire id.
// Errors: those of each step, "not a file: {}", "read {}: {}",
// kSourceTooLarge. Blocks: call it on a worker.
base::Result<std::string> convert_document(store::CorpusState& state, std::string_view wire_id,
                                           const OfficeConverter& converter);

}  // namespace documents
