#pragma once
// The vault's files that are not notes, as the front end's file commands
// reach them on the registry of vault roots: files made from bytes, a file's
// first bytes, opening a file through the desktop, imports the user granted,
// an image as a data address, and the body a note's PDF prints.
//
// Each finds its root under the registry's lock (by a wire id, a root id, or
// the active vault); the ones that only need a file's place (reading,
// opening, images) let the lock go once the place is found. Failures are the
// user's sentences: "corpus lock poisoned", "corpus root unavailable: {}",
// or the store's own sentence, unchanged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/launcher.h"
#include "store/corpus_state.h"
#include "store/import_authorizations.h"

namespace store {

// A managed file (a document or a sheet) made from Base64 bytes in the root
// `root_id`, or in the active vault when none is given
// (ManagedFiles::create_managed_file); answers its wire id. The payload is
// decoded first: "bad file payload: {}" with the decoder's reason.
base::Result<std::string> create_managed_file(CorpusState& state, std::string_view name, std::string_view base64,
                                              std::optional<std::string> root_id);

// A new file of Base64 bytes in the folder a wire id names
// (ManagedFiles::new_file_bytes); answers its wire id. The payload is
// decoded first, as above.
base::Result<std::string> create_file_bytes(CorpusState& state, std::string_view folder_id, std::string_view name,
                                            std::string_view base64);

// At most `limit` bytes from the start of the regular file a wire id names.
// The item must be a plain relative path ("folder path must be relative:
// {}", "invalid folder name: {}"), checked before the registry is locked;
// anything but a regular file (a folder, nothing, a link) is "not a file:
// {}" with the absolute path; other failures are the system's error text.
base::Result<std::string> read_file_prefix(CorpusState& state, std::string_view wire_id, std::uint64_t limit);

// The file a wire id names opened by the desktop's default application.
// Checked as read_file_prefix; the launcher's failure is its own.
base::Status open_file(CorpusState& state, platform::Launcher& launcher, std::string_view wire_id);

// The file a wire id names (a vault-relative path, not checked as a plain
// one) opened with `app`, which must be one of the open-with list
// (platform/open_with.h: "unknown app: {}", before the registry is locked)
// and installed ("{} isn't installed on this computer"); "not a file: {}"
// as above.
base::Status open_file_with(CorpusState& state, platform::Launcher& launcher, std::string_view wire_id,
                            std::string_view app);

// The file at `path` the user handed over (a drop, a paste or a pick)
// copied into the root `root_id` (ManagedFiles::import_file); answers its
// wire id. The grant is used up before the vault is looked at, so a refused
// import still needs a new grant before the next attempt; the grants'
// refusal comes first.
base::Result<std::string> import_granted_file(CorpusState& state, ImportAuthorizations& grants,
                                              std::string_view root_id, const std::filesystem::path& path);

// The image `rel` of the root `root_id` as a "data:{type};base64,{bytes}"
// address. Refused in order: the path's check (as read_file_prefix), "not an
// image: {}" for a name whose extension is not png, jpg, jpeg, gif, webp,
// avif, heic, bmp or svg (any case), the root, "not a file: {}", and "image
// too large to inline ({} bytes)" above 12000000 bytes, judged before the
// file is read.
base::Result<std::string> image_data_url(CorpusState& state, std::string_view root_id, std::string_view rel);

// The absolute path of `rel` in the root `root_id`, found from the root's
// handle, as valid UTF-8. The path is checked as a plain relative one
// before the registry is locked.
base::Result<std::string> absolute_path_of(CorpusState& state, std::string_view root_id, std::string_view rel);

// The note a PDF of it prints: its root id, its body as a PDF may print it
// (ManagedFiles::editable_pdf_source), and its vault's folder. With
// `write_guards` the note's vault must be writable first (for a copy stored
// in the vault itself): check_write_flags.
struct PdfSource {
  std::string root_id;
  std::string body;
  std::filesystem::path vault;
};
base::Result<PdfSource> pdf_source(CorpusState& state, std::string_view wire_id, bool write_guards);

}  // namespace store
