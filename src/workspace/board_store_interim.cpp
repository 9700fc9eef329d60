/*
 * Reads, replaces and creates board files directly on disk, using paths relative to the vault
 * root. Reading returns the text with its revision; a replacing write has to present that revision
 * and gets back the one for its next write. Creating returns the path of the new board, since the
 * name asked for may be taken. Paths are checked and resolved under the root before a file is
 * touched, and both kinds of write check the board text and mark the target with the store before
 * changing it.
 */
#include "workspace/board_store_interim.h"

#include <fmt/format.h>

#include <system_error>

#include "base/random.h"
#include "base/unicode.h"
#include "shell/reply_records.h"
#include "store/atomic_write.h"
#include "store/lock_file.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/revision.h"
#include "store/stamps.h"
#include "store/vault_zones.h"
#include "workspace/board_validation.h"

namespace workspace::interim {
namespace {

constexpr std::string_view kBoardSuffix = ".excalidraw";

// Borrows the folder rules for the whole path, file name included, then asks for the suffix:
// a/b.md fails with "not a board: a/b.md".
base::Status board_path_checks(std::string_view rel) {
  if (auto valid = corpus::validate_folder_rel(rel); !valid) return valid;
  if (!rel.ends_with(kBoardSuffix)) return base::fail(fmt::format("not a board: {}", rel));
  return {};
}

std::string io_text(const std::error_code& ec) { return shell::io_error_to_string(ec.value()); }

}  // namespace

base::Result<std::string> clean_board_name(std::string_view name) {
  // Repeated suffixes all come off, so a name like a.excalidraw.excalidraw becomes a, and a bare
  // .excalidraw becomes empty and is refused below.
  std::string_view trimmed = base::trim(name);
  while (trimmed.ends_with(kBoardSuffix)) trimmed.remove_suffix(kBoardSuffix.size());
  // The second trim catches a space that stood before the suffix, as in "Plan .excalidraw".
  std::string cleaned(base::trim(trimmed));
  for (char& c : cleaned) {
    // Separators are replaced so that a name cannot add a folder level: Plan/Q3 becomes Plan-Q3.
    if (c == '/' || c == '\\') c = '-';
  }
  cleaned = std::string(base::trim(cleaned));
  if (cleaned.empty()) return base::fail("a board needs a name");
  return cleaned;
}

base::Result<BoardRecord> read_board_document(const corpus::CorpusStore& store, std::string_view rel) {
  if (auto checked = board_path_checks(rel); !checked) return base::fail(checked.error());
  // Comes before the disk is touched, so the answer is the same whether or not the file exists.
  if (!corpus::in_app_zone(corpus::classify_vault_path(store.unrestricted(), rel))) {
    return base::fail(fmt::format("not available here: {}", rel));
  }
  auto path = corpus::resolve_in_root(store.root(), rel);
  if (!path) return base::fail(path.error());
  std::error_code ec;
  // symlink_status does not follow a link at the end of the path, so a linked board is reported as
  // not found, just like a missing file or a folder.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*path, ec))) {
    return base::fail(fmt::format("board not found: {}", rel));
  }
  auto bytes = fsutil::read_file_bytes(*path);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, io_text(bytes.error())));
  // Refused instead of repaired, because a repaired body would no longer match the bytes in the
  // file that its revision stands for.
  if (!base::is_valid_utf8(*bytes)) {
    return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", rel));
  }
  auto [created, updated] = corpus::file_modified_ms(*path, store.clock());
  // Body and revision come from one read and so belong together even if the file changes
  // meanwhile; the times come from a separate look at the file.
  return BoardRecord{.id = std::string(rel),
                     .folder_id = std::string(corpus::folder_of_rel(rel)),
                     .body = *bytes,
                     .revision = corpus::revision_of(*bytes),
                     .created_at = created,
                     .updated_at = updated};
}

base::Result<std::string> write_board_if_revision(const corpus::CorpusStore& store, std::string_view rel,
                                                  std::string_view text, std::string_view expected_revision) {
  if (auto checked = board_path_checks(rel); !checked) return base::fail(checked.error());
  if (auto writable = store.ensure_writable(rel); !writable) return base::fail(writable.error());
  auto path = corpus::resolve_in_root(store.root(), rel);
  if (!path) return base::fail(path.error());
  // The lock keeps two guarded writers from both passing the revision check
  // before either has replaced the file.
  return fsutil::with_file_lock(
      *path,
      [&]() -> base::Result<std::string> {
        // Read again under the lock, because the expected revision has to be compared with what is
        // on disk now. A missing file fails here, so this function does not create boards.
        auto current = fsutil::read_file_bytes(*path);
        if (!current) return base::fail(fmt::format("read {}: {}", rel, io_text(current.error())));
        if (auto fresh = corpus::check_revision(expected_revision, *current); !fresh) {
          return base::fail(fresh.error());
        }
        // Follows the revision check, so a caller with an outdated revision hears about that
        // first, even when the new text is invalid too.
        if (auto valid = board::validate_board_json(text); !valid) return base::fail(valid.error());
        // Marked before the write so that the mark is already in place when the file changes.
        store.suppress()->mark(*path);
        if (auto written = fsutil::write_atomic(*path, text, fsutil::kWritePrefix); !written) {
          return base::fail(written.error());
        }
        return corpus::revision_of(text);
      },
      store.clock());
}

base::Result<std::string> create_named_board(const corpus::CorpusStore& store, std::string_view folder,
                                             std::string_view name, std::string_view text) {
  auto cleaned = clean_board_name(name);
  if (!cleaned) return base::fail(cleaned.error());
  // Checked before the folder is made, so an invalid board leaves no empty folder behind.
  if (auto valid = board::validate_board_json(text); !valid) return base::fail(valid.error());
  std::string place(folder);
  // In a restricted vault, a folder outside the Library zone is swapped for the contract's board
  // folder without an error. The caller has to use the returned path, which may lie elsewhere than
  // it asked.
  if (!store.unrestricted() && corpus::classify_vault_path(false, place) != corpus::VaultZone::Library) {
    place = std::string(corpus::kContractBoards);
  }
  // Tests the final place, so it has to come after the swap above.
  if (auto writable = store.ensure_writable(place); !writable) return base::fail(writable.error());
  std::filesystem::path dir = store.root();
  // An empty place means the root itself, where there is no folder to check or create.
  if (!place.empty()) {
    if (auto valid = corpus::validate_folder_rel(place); !valid) return base::fail(valid.error());
    auto resolved = corpus::resolve_in_root(store.root(), place);
    if (!resolved) return base::fail(resolved.error());
    std::error_code ec;
    // Makes missing parents too, and a folder that already exists is no error.
    std::filesystem::create_directories(*resolved, ec);
    if (ec) return base::fail(fmt::format("create folder {}: {}", place, io_text(ec)));
    dir = *resolved;
  }
  // Written whole under a private name first, then moved to the first free
  // name without ever replacing a file that is there.
  std::filesystem::path staged = dir / (".velkin-board-" + base::random_alnum(12));
  if (auto written = fsutil::write_atomic(staged, text, fsutil::kWritePrefix); !written) {
    return base::fail(written.error());
  }
  // Tries Plan.excalidraw, then Plan-2.excalidraw, Plan-3.excalidraw and so on, until a move
  // succeeds or fails with an error.
  for (int counter = 1;; ++counter) {
    std::string file = counter == 1 ? fmt::format("{}{}", *cleaned, kBoardSuffix)
                                    : fmt::format("{}-{}{}", *cleaned, counter, kBoardSuffix);
    std::string rel = place.empty() ? file : fmt::format("{}/{}", place, file);
    std::filesystem::path target = dir / file;
    store.suppress()->mark(target);
    // Trying the move itself, instead of first asking whether the name is free, leaves no gap in
    // which another writer could take it. The staged file lies in the same folder, so the move is
    // a plain rename.
    auto moved = fsutil::rename_noreplace(staged, target);
    if (!moved) {
      std::error_code ignored;
      // The staged file is removed so that it does not stay behind. An error from that is dropped
      // because the caller needs the reason the move failed.
      std::filesystem::remove(staged, ignored);
      return base::fail(fmt::format("write {}: {}", rel, moved.error()));
    }
    // With the name already taken, the staged file is still in place and the next number is tried.
    if (*moved == fsutil::RenameOutcome::renamed) return rel;
  }
}

}  // namespace workspace::interim
