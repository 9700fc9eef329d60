#pragma once
// Files of a vault that are not notes or boards: the documents and sheets
// kept in the storage lane, exported PDF copies, plain files written from
// bytes, chat images and imported files (managed_files.cpp, file_bytes.cpp,
// file_import.cpp). A view over one CorpusStore, holding nothing of its own:
// `store.files().file_stat(rel)`. Paths are vault-relative; every failure is
// the user-facing sentence.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_store.h"
#include "store/item_files.h"

namespace store {

class ImportAuthorizations;
class UsedImportGrant;

class ManagedFiles {
 public:
  explicit ManagedFiles(CorpusStore& store) noexcept : store_(store) {}

  // A new .xlsx or .docx in the storage lane; answers its path.
  base::Result<std::string> create_managed_file(std::string_view name, std::string_view bytes);
  bool managed_file_creation_available() const;
  // A PDF copy in the storage lane; answers its path.
  base::Result<std::string> create_exported_pdf(std::string_view name, std::string_view bytes);
  // The body of a note that may be exported to an unprotected PDF.
  base::Result<std::string> editable_pdf_source(std::string_view reference);
  // Renames a .docx or .xlsx (and its .bak) within its folder; answers the new path.
  base::Result<std::string> rename_managed_file(std::string_view rel, std::string_view new_name);
  // A document in a contract vault's storage lane that may be rewritten and
  // renamed although the Storage zone is otherwise not written.
  bool storage_document_editable(std::string_view rel) const;

  // A new file under the next free name in `folder`; answers its path.
  base::Result<std::string> new_file_bytes(std::string_view folder, std::string_view name, std::string_view bytes);
  // Replaces an existing file's bytes under its lock file; with `backup`,
  // first keeps the current bytes as "<name>.bak" unless that exists.
  base::Status write_file_bytes(std::string_view rel, std::string_view bytes, bool backup);
  // As write_file_bytes, only when the current bytes have the expected
  // revision; answers the new bytes' revision.
  base::Result<std::string> write_file_bytes_if_revision(std::string_view rel, std::string_view bytes, bool backup,
                                                         std::string_view expected_revision);
  base::Result<FileStat> file_stat(std::string_view rel) const;

  // A chat image in the storage lane, its bytes matching its extension.
  base::Result<std::string> create_image_asset(std::string_view name, std::string_view bytes);
  // Copies a dropped or picked file into the storage lane. Uses up one of
  // the file's fresh import grants: nothing reaches the vault without one.
  base::Result<std::string> import_file(ImportAuthorizations& grants, const std::filesystem::path& source);
  // Copies the file of an import already used up from its grant.
  base::Result<std::string> import_file(const UsedImportGrant& grant);

 private:
  CorpusStore& store_;
};

inline ManagedFiles CorpusStore::files() { return ManagedFiles(*this); }

}  // namespace store
