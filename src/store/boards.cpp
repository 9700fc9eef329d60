// Excalidraw boards: creating, reading, writing and renaming.
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/board_validation.h"
#include "store/boards.h"
#include "store/item_files.h"
#include "store/item_files_internal.h"
#include "store/store_edit.h"
#include "store/paths.h"
#include "store/revision.h"
#include "store/stamps.h"
#include "store/titles.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Keeps only the verdict of the validation and drops the parsed document, because boards are
// stored as the exact bytes the caller gave, not as re-serialized JSON.
base::Status board_check(std::string_view contents) {
  if (auto valid = store::board::validate_board_json(contents); !valid) return base::fail(std::move(valid.error()));
  return {};
}

// Tests the spelling of the path alone and does not touch the disk, so it can run before the file
// is looked up.
base::Status require_board_path(std::string_view rel) {
  if (!rel.ends_with(kBoardSuffix)) return base::fail(fmt::format("not a board: {}", rel));
  return {};
}

// Builds the record from the path and the file's times without reading the board. The writing
// methods call it after their change, so the times are those of the file just placed. If the path
// cannot be formed under the root, both times stay at the store's current time and the record is
// still answered.
NoteMeta board_record(const CorpusStore& store, const platform::files::RootDir& root, std::string_view rel) {
  std::int64_t now = now_ms(store.clock());
  std::pair<std::int64_t, std::int64_t> times{now, now};
  if (auto place = platform::files::BeneathPath::from_relative(root, rel))
    times = file_modified_ms(*place, store.clock());
  auto [created, updated] = times;
  NoteMeta meta;
  meta.id = rel;
  meta.title = file_stem_title(fs::path(rel));
  meta.folder_id = folder_of_rel(rel);
  meta.disk_folder_id = meta.folder_id;
  meta.created_at = created;
  meta.updated_at = updated;
  meta.kind = EntryKind::Board;
  return meta;
}

base::Status create_board_folder(const platform::files::RootDir& root, std::string_view folder) {
  // An empty folder means the vault root, which is already open here and needs no creating.
  if (folder.empty()) return {};
  auto place = resolve_in_root(root, folder);
  if (!place) return base::fail(std::move(place.error()));
  if (auto made = platform::files::create_folders(*place); !made) {
    return base::fail(fmt::format("create folder {}: {}", folder, base::system_error_text(made.error())));
  }
  return {};
}

}  // namespace

// Name and contents are judged before anything touches the disk, so a refused call leaves no new
// folder behind. The target folder is settled next, then created, and only then is a free name
// sought in it.
base::Result<NoteMeta> Boards::create_named_board(std::string_view folder, std::string_view name,
                                                  std::optional<std::string_view> contents) {
  auto cleaned = clean_board_name(name);
  if (!cleaned) return base::fail(std::move(cleaned.error()));
  // Only absent contents select the new-board text; an empty string that was passed in goes to the
  // check as it is.
  std::string_view bytes = contents ? *contents : kNewBoardText;
  if (auto valid = board_check(bytes); !valid) return base::fail(std::move(valid.error()));

  std::string target(folder);
  // The redirect comes before the write check and the folder creation, so both act on the folder
  // the board really ends up in. An unrestricted store keeps the caller's folder.
  if (!store_.unrestricted() && classify_vault_path(false, target) != VaultZone::Library) target = kContractBoards;
  if (auto writable = store_.ensure_writable(target); !writable) return base::fail(std::move(writable.error()));
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return base::fail(std::move(root.error()));
  if (!target.empty()) {
    if (auto valid = validate_folder_rel(target); !valid) return base::fail(std::move(valid.error()));
    if (auto created = create_board_folder(*root, target); !created) return base::fail(std::move(created.error()));
  }
  // The name is chosen free, and the final rename refuses a file that took
  // it meanwhile: the next free name is chosen instead of replacing it.
  const std::string file_name = *cleaned + std::string(kBoardSuffix);
  // The name is not known until write_to_free_name has picked one, so the suppress mark is set
  // from the callback, on the absolute path of the place it is handed.
  auto placed = item_files::write_to_free_name(
      *root, target, file_name, bytes,
      [&](const std::string&, const platform::files::BeneathPath& place) -> base::Status {
        store_.suppress()->mark(place.absolute());
        return {};
      });
  if (!placed) return base::fail(std::move(placed.error()));
  // The record is built from the path answered by the placing step, since its file name may differ
  // from file_name when that one was taken.
  return board_record(store_, *root, *placed);
}

// Path, suffix and zone are judged from the text of the path before the file is opened. The bytes
// come back as they are stored: the encoding is checked, but the board rules are not applied on
// reading.
base::Result<BoardDocument> Boards::read_board(std::string_view rel) const {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  if (auto board = require_board_path(rel); !board) return base::fail(std::move(board.error()));
  // Reading asks only for a zone the app shows, not for ensure_writable as the writing methods do.
  if (!in_app_zone(classify_vault_path(store_.unrestricted(), rel))) {
    return base::fail(fmt::format("not available here: {}", rel));
  }
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  // The file judged a board is the file read: one descriptor for both.
  auto file = item_files::open_for_reading(*place);
  // This test comes before open_error, so a missing file or a folder is answered as not found, and
  // the system's error text is kept for a regular file that could not be opened.
  if (!file.is_regular()) return base::fail(fmt::format("board not found: {}", rel));
  if (file.open_error != 0) return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(file.open_error)));
  auto bytes = platform::files::read_descriptor(file.fd.get());
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(bytes.error())));
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", rel));
  // The times come from the information held with the open descriptor, so they belong to the same
  // file as the bytes even if the path is replaced meanwhile.
  auto [created, updated] = file_modified_ms(&file.info, store_.clock());
  BoardDocument document;
  document.id = rel;
  document.folder = folder_of_rel(rel);
  // The revision must be taken before the next line moves the bytes away. It is the value a caller
  // quotes to write_board_if_revision.
  document.revision = revision_of(*bytes);
  document.body = std::move(*bytes);
  document.created_at = created;
  document.updated_at = updated;
  return document;
}

// Replaces the board whatever its current bytes are, so the last writer wins; a caller that must
// not lose another's change uses write_board_if_revision. The contents are checked before the
// folder is created, so a refused board changes nothing on disk.
base::Result<NoteMeta> Boards::write_board(std::string_view rel, std::string_view contents) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  if (auto board = require_board_path(rel); !board) return base::fail(std::move(board.error()));
  if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  if (auto valid = board_check(contents); !valid) return base::fail(std::move(valid.error()));
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return base::fail(std::move(root.error()));
  // The board may be new, and so may its folder; the folder has to exist before the edit places a
  // file in it.
  if (auto created = create_board_folder(*root, folder_of_rel(rel)); !created) {
    return base::fail(std::move(created.error()));
  }
  auto place = resolve_in_root(*root, rel);
  if (!place) return base::fail(std::move(place.error()));
  // The lock keeps this write apart from a guarded write of the same board
  // in this or another process, which must not see its check overtaken.
  auto edited = edit_file(store_, *place,
                          {.read = nullptr,
                           .apply = [&](Found&) -> base::Outcome<Change> { return Change::replace(std::string(contents)); },
                           .suppress = true});
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return board_record(store_, *root, rel);
}

// Creates no folder, unlike write_board: the edit starts by reading the board, whose bytes are
// compared with the expected revision.
base::Result<BoardWrite> Boards::write_board_if_revision(std::string_view rel, std::string_view contents,
                                                         std::string_view expected_revision) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  if (auto board = require_board_path(rel); !board) return base::fail(std::move(board.error()));
  if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  // Read, compare and replace under the board's lock, so that two guarded
  // writers quoting the same revision cannot both succeed.
  auto edited = edit_file(store_, *place,
                          {.read = read_bytes([&](const std::error_code& error) {
                             return fmt::format("read {}: {}", rel, base::system_error_text(error));
                           }),
                           .expected_revision = std::string(expected_revision),
                           .apply = [&](Found&) -> base::Outcome<Change> {
                             // The contents are checked inside the edit, and a failure here ends
                             // it with no replacement, so the board keeps its bytes.
                             if (auto valid = board_check(contents); !valid) {
                               return base::fail(std::move(valid.error()));
                             }
                             return Change::replace(std::string(contents));
                           },
                           .suppress = true});
  if (!edited) return base::fail(std::move(edited.error().sentence));
  // Relies on edit_file giving a revision with each successful guarded edit.
  return BoardWrite{board_record(store_, place->root(), rel), std::move(*edited->revision)};
}

base::Result<NoteMeta> Boards::rename_board(std::string_view rel, std::string_view new_name) {
  if (auto board = require_board_path(rel); !board) return base::fail(std::move(board.error()));
  if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  // Only a regular file counts as a board; a folder whose name ends in the board suffix is
  // answered as not found.
  auto info = platform::files::stat_at(*place);
  if (!info || !S_ISREG(info->st_mode)) return base::fail(fmt::format("board not found: {}", rel));
  auto cleaned = clean_board_name(new_name);
  if (!cleaned) return base::fail(std::move(cleaned.error()));
  std::string file_name = *cleaned + std::string(kBoardSuffix);
  // Without this early answer the search for a free name would find the board's own file in the
  // way and give the board a different name.
  if (file_name == rel_file_name(rel)) return board_record(store_, place->root(), rel);

  std::string_view folder = folder_of_rel(rel);
  // This name serves only the permission check on the destination. rename_to_free_name picks the
  // name again when it moves the file, so the final one can differ if another file appeared in
  // between.
  std::string first_choice = item_files::free_rel(place->root(), folder, file_name);
  if (auto writable = store_.ensure_writable(first_choice); !writable) return base::fail(std::move(writable.error()));
  auto renamed = item_files::rename_to_free_name(store_, *place, folder, file_name);
  if (!renamed) return base::fail(fmt::format("rename board: {}", renamed.error()));
  // From here on the board is known by its new path; the old rel no longer names it.
  return board_record(store_, place->root(), *renamed);
}

}  // namespace store
