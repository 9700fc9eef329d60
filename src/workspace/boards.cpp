/*
 * Reads, creates and edits boards for agents on top of the root's board store. Both edits take the
 * same path: a first read refuses a missing revision or secret-shaped content, the document is
 * validated, the store writes it against the caller's revision, and a second read supplies the
 * record to return. Ids stay local to the root while they are used to reach the store and are
 * qualified only when a board record is handed back. Creation stands apart: it takes no revision
 * and returns the local id.
 */
#include "workspace/boards.h"
#include "base/json.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/board_validation.h"
#include "store/boards.h"
#include "store/revision.h"
#include "store/secret_shape.h"
#include "store/vault_zones.h"
#include "workspace/board_actions.h"
#include "workspace/main_operations.h"

namespace workspace {
namespace {

constexpr std::string_view kRevisionRequired =
    "expectedRevision is required; read the item immediately before editing it";

// Runs last in its callers, because the deep link and the store calls work with the ids as the
// store gave them.
BoardRecord in_wire_form(const OpenRoot& root, BoardRecord record) {
  record.id = qualify_id_for_root(root, record.id);
  record.folder_id = qualify_id_for_root(root, record.folder_id);
  return record;
}

base::Result<BoardRecord> read_board_document(OpenRoot& root, std::string_view rel) {
  auto document = root.store.boards().read_board(rel);
  if (!document) return base::fail(std::move(document.error()));
  return BoardRecord{.id = std::move(document->id),
                     .folder_id = std::move(document->folder),
                     .body = std::move(document->body),
                     .revision = std::move(document->revision),
                     .created_at = document->created_at,
                     .updated_at = document->updated_at};
}

// The current board when an agent may edit it; `wrap` names the failure of
// the board check ("board cannot be edited safely: {}").
base::Result<BoardRecord> read_for_edit(OpenRoot& root, std::string_view reference,
                                        std::string_view expected_revision) {
  // Tested before any file access, so a blank revision, such as a few spaces, gets this sentence
  // even when the board does not exist.
  if (base::trim(expected_revision).empty()) return base::fail(std::string(kRevisionRequired));
  auto current = read_board_document(root, reference);
  if (!current) return base::fail(current.error());
  // The stored text is tested, not the new one, so a board that already holds such content can be
  // neither patched nor replaced through these functions.
  if (store::secret::contains_secret_shape(current->body)) return base::fail(std::string(kSecretBoardRefusal));
  return current;
}

base::Result<BoardRecord> written(OpenRoot& root, std::string_view reference, std::string_view text,
                                  std::string_view expected_revision) {
  // The caller's revision is compared as part of the store's write, so a change made after the
  // first read is refused here rather than overwritten.
  auto revision = root.store.boards().write_board_if_revision(reference, text, expected_revision);
  if (!revision) return base::fail(revision.error());
  // Read back so that the record carries the stored body and its new revision. An error from this
  // point on does not mean that the write failed; the new text is already stored.
  auto record = read_board_document(root, reference);
  if (!record) return base::fail(record.error());
  return in_wire_form(root, std::move(*record));
}

}  // namespace

base::Result<BoardReadRecord> read_board(OpenRoot& root, std::string_view reference) {
  auto board = read_board_document(root, reference);
  if (!board) return base::fail(board.error());
  if (store::secret::contains_secret_shape(board->body)) return base::fail(std::string(kSecretBoardRefusal));
  // Derived from the same text that is outlined below, and taken before the body is moved out with
  // the record.
  std::string revision = store::revision_of(board->body);
  auto document = store::board::validate_board_json(board->body);
  if (!document) return base::fail(fmt::format("board cannot be opened safely: {}", document.error()));
  BoardReadRecord read{.board = {}, .revision = std::move(revision), .deep_link = {}, .description = {}, .tags = {},
                       .outline = board_outline(*document)};
  // The metadata is optional: a board without velkinMeta, or with a value of another type in it,
  // keeps the empty strings set above instead of failing the read.
  if (auto meta = document->find("velkinMeta"); meta != document->end() && meta->is_object()) {
    if (auto d = meta->find("description"); d != meta->end() && d->is_string()) read.description = *d;
    if (auto t = meta->find("tags"); t != meta->end() && t->is_string()) read.tags = *t;
  }
  // Has to precede the next line, which moves the board out and qualifies its id.
  read.deep_link = deep_link(root.is_default(), board->id, "board");
  read.board = in_wire_form(root, std::move(*board));
  return read;
}

base::Result<std::string> create_board(OpenRoot& root, std::string_view title,
                                       std::string_view description, std::string_view tags,
                                       std::string_view main_parent) {
  base::Json document = base::Json::parse(kNewBoardTemplate);
  // Written even when both texts are empty. read_board looks for these same member names, so the
  // two must change together.
  document["velkinMeta"] = base::Json{{"description", description}, {"tags", tags}};
  std::string folder = root.store.unrestricted() ? "Board" : std::string(store::kContractBoards);
  const std::string text = document.dump();
  auto board = root.store.boards().create_named_board(folder, title, text);
  if (!board) return base::fail(board.error());
  // Main exists only in the default root, so for any other root main_parent has no effect.
  if (root.is_default()) {
    if (auto placed = place_in_main(root, board->id, main_parent); !placed) return base::fail(placed.error());
  }
  return board->id;
}

base::Result<BoardRecord> apply_board_actions(OpenRoot& root, std::string_view reference,
                                              const std::vector<base::Json>& actions,
                                              std::string_view expected_revision,
                                              const std::optional<std::string>& description,
                                              const std::optional<std::string>& tags) {
  auto current = read_for_edit(root, reference, expected_revision);
  if (!current) return base::fail(current.error());
  auto document = store::board::validate_board_json(current->body);
  if (!document) return base::fail(fmt::format("board cannot be edited safely: {}", document.error()));
  // The actions change only the parsed copy, so when one fails the earlier ones are dropped with
  // it and the file stays as it was.
  if (auto applied = apply_actions_to_document(*document, actions, description, tags, board_now_ms()); !applied) {
    return base::fail(applied.error());
  }
  // The document is serialized anew, so the spacing of the former file is not kept.
  return written(root, reference, document->dump(), expected_revision);
}

base::Result<BoardRecord> replace_board(OpenRoot& root, std::string_view reference, std::string_view text,
                                        std::string_view expected_revision) {
  auto current = read_for_edit(root, reference, expected_revision);
  if (!current) return base::fail(current.error());
  // Only the verdict matters: the parsed result is dropped and the caller's own text is written,
  // which keeps its formatting.
  if (auto valid = store::board::validate_board_json(text); !valid) return base::fail(valid.error());
  return written(root, reference, text, expected_revision);
}

}  // namespace workspace
