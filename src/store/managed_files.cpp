// Documents and sheets kept in the storage lane, exported PDF copies and the
// text a note gives to the PDF exporter.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/managed_files.h"
#include "store/note_security.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "store/front_matter.h"
#include "store/item_files_internal.h"
#include "store/paths.h"
#include "store/secret_shape.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Megabytes here are decimal: 16 * 1'000'000 gives a limit of 16,000,000 bytes. The refusal
// message prints the same constant, so the number shown and the number enforced change together.
constexpr std::uint64_t kPdfSourceLimitMb = 16;
constexpr std::uint64_t kPdfSourceLimitBytes = kPdfSourceLimitMb * 1'000'000;
// Lower case and without the dot, because they are compared with what lower_extension answers. The
// list is wider than the docx and xlsx that creating and renaming accept.
constexpr std::array<std::string_view, 6> kStorageEditableExtensions = {"xlsx", "docx", "docm", "dotx", "dotm", "csv"};

// Vault-relative. The contract vault's folder lies under "storage/", the prefix
// storage_document_editable asks for, so a document created there can later be renamed through
// that exception.
std::string_view managed_folder(bool unrestricted) { return unrestricted ? "Storage" : "storage/velkin"; }

// Places a new file under the next free name in the managed-files folder.
base::Result<std::string> store_in_managed_folder(const CorpusStore& store, std::string_view name,
                                                  std::string_view bytes) {
  std::string_view folder = managed_folder(store.unrestricted());
  auto root = platform::files::RootDir::open(store.root());
  if (!root) return base::fail(std::move(root.error()));
  return item_files::write_to_free_name(
      *root, folder, name, bytes, [&](const std::string&, const platform::files::BeneathPath& place) -> base::Status {
        // The folder is made on demand, so a vault that has none yet needs no preparation. A
        // failure here is returned as the status, before the path is marked.
        if (auto made = platform::files::create_folders(place.parent()); !made) {
          return base::fail(fmt::format("create {}: {}", folder, base::system_error_text(made.error())));
        }
        store.suppress()->mark(place.absolute());
        return {};
      });
}

// Whether the folder holds a regular file of that name (a link is not one).
bool is_regular_in(int folder, const std::string& name) {
  struct stat info {};
  // A failed stat, such as for a missing name, also answers false.
  return platform::files::stat_name(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The store and the name are both checked before anything touches the disk. The answered path can
// differ from `name`, since a taken name makes the file move on to the next free one.
base::Result<std::string> ManagedFiles::create_managed_file(std::string_view name, std::string_view bytes) {
  if (auto open = item_files::store_check(store_); !open) return base::fail(std::move(open.error()));
  if (auto valid = validate_folder_name(name); !valid) return base::fail(std::move(valid.error()));
  auto extension = item_files::lower_extension(name);
  if (!extension || (*extension != "xlsx" && *extension != "docx")) {
    return base::fail("managed files must use one of: xlsx, docx");
  }
  return store_in_managed_folder(store_, name, bytes);
}

// Speaks only for the state of the vault; a creation can still fail on its name or on the disk.
bool ManagedFiles::managed_file_creation_available() const { return !store_.out_of_range() && !store_.read_only(); }

base::Result<std::string> ManagedFiles::create_exported_pdf(std::string_view name, std::string_view bytes) {
  if (auto open = item_files::store_check(store_); !open) return base::fail(std::move(open.error()));
  if (auto valid = validate_folder_name(name); !valid) return base::fail(std::move(valid.error()));
  // An absent extension compares unequal to "pdf", so a name without one is refused here as well.
  if (item_files::lower_extension(name) != "pdf") return base::fail("exported copies must use a .pdf filename");
  // Looks at the five header bytes only; the structure after them is not parsed.
  if (bytes.size() < 5 || !bytes.starts_with("%PDF-")) return base::fail("exported copy is not a valid PDF");
  return store_in_managed_folder(store_, name, bytes);
}

// Resolves the reference, reads the note within the size limit, then judges its protection from
// the text just read. The body is handed out only after the last refusal has been passed.
base::Result<std::string> ManagedFiles::editable_pdf_source(std::string_view reference) {
  auto rel = store_.resolve_note_rel(reference);
  if (!rel) return base::fail(std::move(rel.error()));
  auto place = resolve_in_root(store_.root(), *rel);
  if (!place) return base::fail(std::move(place.error()));
  // The size is judged on the descriptor that is then read.
  auto file = item_files::open_for_reading(*place);
  // Stat and open errors are reported apart, with the size test between them: an oversized note
  // gets the limit message even when it could not be opened.
  if (file.stat_error != 0) {
    return base::fail(fmt::format("stat {}: {}", *rel, base::system_error_text(file.stat_error)));
  }
  // A note of exactly 16,000,000 bytes passes; one byte more is refused.
  if (file.info.stx_size > kPdfSourceLimitBytes) {
    return base::fail(fmt::format("PDF source exceeds the {} MB local export limit.", kPdfSourceLimitMb));
  }
  if (file.open_error != 0) {
    return base::fail(fmt::format("read {}: {}", *rel, base::system_error_text(file.open_error)));
  }
  auto text = platform::files::read_descriptor(file.fd.get());
  if (!text) return base::fail(fmt::format("read {}: {}", *rel, base::system_error_text(text.error())));
  if (!base::is_valid_utf8(*text)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", *rel));

  ParsedNote parsed = parse_frontmatter(*text);
  std::string_view body = drop_leading_line_break(parsed.body);
  // Gives `lines` something lasting to refer to when the note has no front matter, so neither case
  // copies the lines.
  static const std::vector<std::string> kNoLines;
  const auto& lines = parsed.frontmatter ? parsed.frontmatter->lines : kNoLines;
  // The keyword rule counts too: a note named like a secure one must not
  // leave as an unprotected copy before its mark is written.
  if (note_secure_for_egress(store_, *rel, parsed)) {
    return base::fail("Protected or secret-shaped notes cannot be exported to an unprotected PDF copy.");
  }
  // Tested after the protection rule, so a note that is both protected and locked gets the
  // protection message.
  if (frontmatter_flag(lines, frontmatter_locked)) {
    return base::fail("Locked notes cannot be used as generated PDF sources.");
  }
  // `body` is only a view, so the answer must be a copy that outlives the locals.
  return std::string(body);
}

// The string tests come first and the disk is asked last. rename_managed_file uses a true answer
// in place of ensure_writable, so loosening a test here also widens what can be renamed.
bool ManagedFiles::storage_document_editable(std::string_view rel) const {
  if (store_.unrestricted() || store_.out_of_range() || store_.read_only()) return false;
  if (!rel.starts_with("storage/")) return false;
  // Covers the folder itself and everything below it. The added slash keeps a sibling whose name
  // merely begins with the same text from matching.
  if (rel == kContractBoards || rel.starts_with(std::string(kContractBoards) + "/")) return false;
  auto extension = item_files::lower_extension(rel);
  if (!extension) return false;
  bool listed = false;
  for (std::string_view allowed : kStorageEditableExtensions) listed = listed || *extension == allowed;
  if (!listed) return false;
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return false;
  auto info = platform::files::stat_at(*place);
  // The file must already exist as a regular file; this does not answer for paths yet to be
  // created.
  return info && S_ISREG(info->st_mode);
}

// Builds the new name from the typed one but keeps the type and folder: "a/Plan.docx" with "
// Budget.docx " becomes "a/Budget.docx". Then the file is renamed, and its backup after it.
base::Result<std::string> ManagedFiles::rename_managed_file(std::string_view rel, std::string_view new_name) {
  auto extension = item_files::lower_extension(rel);
  if (!extension || (*extension != "docx" && *extension != "xlsx")) {
    return base::fail(fmt::format("only documents and sheets can be renamed here: {}", rel));
  }
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  // Everything below happens in the folder as found now, held open: the
  // file checked is the file renamed, whatever becomes of the folder's name.
  auto folder = item_files::hold_folder(place->parent());
  const std::string old_name(place->name());
  // A folder that cannot be held open is reported like a missing file.
  if (!folder || !is_regular_in(folder->get(), old_name)) return base::fail(fmt::format("file not found: {}", rel));
  if (!storage_document_editable(rel)) {
    if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  }

  // Dereferenced without a test because a path without an extension has already been refused
  // above.
  std::string_view current_extension = *name_extension(rel_file_name(rel));
  std::string_view trimmed = base::trim(new_name);
  std::string ending = fmt::format(".{}", current_extension);
  // Drops an ending the user typed, in either case, so "Plan.docx" does not become
  // "Plan.docx.docx". Another type's ending stays in the stem: "Plan.xlsx" for a docx gives
  // "Plan.xlsx.docx".
  if (trimmed.size() >= ending.size() &&
      base::ascii_iequals(trimmed.substr(trimmed.size() - ending.size()), ending)) {
    trimmed.remove_suffix(ending.size());
  }
  std::string stem(trimmed);
  for (char& c : stem) {
    // Separators become dashes, so "Q1/Q2" is the name "Q1-Q2" and not a path into another folder.
    if (c == '/' || c == ':' || c == '\\') c = '-';
  }
  // Trimmed again because removing the ending can expose a space, as in "Plan .docx". A typed
  // ".docx" alone leaves nothing and is refused below.
  stem = std::string(base::trim(stem));
  if (stem.empty()) return base::fail("a document needs a name");

  // Uses the lower-case extension, so renaming "Plan.DOCX" to "Plan" yields "Plan.docx", a change
  // of case only.
  std::string file_name = fmt::format("{}.{}", stem, *extension);
  if (!validate_folder_name(file_name)) return base::fail(fmt::format("“{}” can’t be used as a file name", file_name));
  std::string new_rel = item_files::join_rel(folder_of_rel(rel), file_name);
  if (new_rel == rel) return new_rel;
  auto new_place = resolve_in_root(place->root(), new_rel);
  if (!new_place) return base::fail(std::move(new_place.error()));

  const int fd = folder->get();
  struct stat old_info {}, new_info {};
  bool new_exists = platform::files::stat_name(fd, file_name.c_str(), &new_info, AT_SYMLINK_NOFOLLOW) == 0;
  // Where names ignore case, "plan.docx" already finds "Plan.docx" itself. Equal device and inode
  // show that it is the same file; two separate files differing only in case fail this and count
  // as taken.
  bool case_only = base::ascii_lower(new_rel) == base::ascii_lower(rel) && new_exists &&
                   platform::files::stat_name(fd, old_name.c_str(), &old_info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   old_info.st_dev == new_info.st_dev && old_info.st_ino == new_info.st_ino;
  std::string taken = fmt::format("a file named “{}” already exists here", file_name);
  if (!case_only && new_exists) return base::fail(taken);

  // A rename touches both paths, so both are marked, and before it happens.
  store_.suppress()->mark(place->absolute());
  store_.suppress()->mark(new_place->absolute());
  if (case_only) {
    // Needs the plain rename: the new name already exists as this very file, which the no-replace
    // form would report as taken.
    if (platform::files::rename_name(fd, old_name.c_str(), fd, file_name.c_str()) != 0) {
      return base::fail(fmt::format("rename {}: {}", rel, base::system_error_text(errno)));
    }
  } else {
    // Never replaces a file that took the name after the check above.
    auto renamed = platform::files::rename_noreplace_at(fd, old_name, fd, file_name);
    if (!renamed) return base::fail(fmt::format("rename {}: {}", rel, renamed.error()));
    if (*renamed == platform::files::RenameOutcome::target_exists) return base::fail(taken);
  }

  // The backup follows its file; a backup already at the new name stays.
  const std::string old_bak = old_name + ".bak";
  const std::string new_bak = file_name + ".bak";
  // Best effort: the document already has its new name, so a failed backup rename does not turn
  // the answer into an error.
  if (is_regular_in(fd, old_bak)) {
    if (case_only) {
      platform::files::rename_name(fd, old_bak.c_str(), fd, new_bak.c_str());
    } else {
      (void)platform::files::rename_noreplace_at(fd, old_bak, fd, new_bak);
    }
  }
  return new_rel;
}

}  // namespace store
