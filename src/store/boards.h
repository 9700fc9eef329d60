#pragma once
// A vault's Excalidraw boards: creating, reading, writing and renaming them
// (boards.cpp). A view over one CorpusStore, holding nothing of its own:
// `store.boards().read_board(rel)`. Paths are vault-relative; every failure
// is the user-facing sentence.
#include <optional>
#include <string_view>

#include "base/result.h"
#include "store/corpus_store.h"
#include "store/item_files.h"
#include "store/note_meta.h"

namespace store {

class Boards {
 public:
  explicit Boards(CorpusStore& store) noexcept : store_(store) {}

  // A new board in `folder` (empty: the root; in a contract vault a folder
  // outside the Library becomes storage/excalidraw), named after the cleaned
  // name with the next free counter; the empty scene when no contents are given.
  base::Result<NoteMeta> create_named_board(std::string_view folder, std::string_view name,
                                            std::optional<std::string_view> contents = std::nullopt);
  base::Result<BoardDocument> read_board(std::string_view rel) const;
  // Writes a board whether or not it exists, under its lock file.
  base::Result<NoteMeta> write_board(std::string_view rel, std::string_view contents);
  // As write_board, only when the board's current bytes have the expected
  // revision (checked under the board's lock file).
  base::Result<BoardWrite> write_board_if_revision(std::string_view rel, std::string_view contents,
                                                   std::string_view expected_revision);
  base::Result<NoteMeta> rename_board(std::string_view rel, std::string_view new_name);

 private:
  CorpusStore& store_;
};

inline Boards CorpusStore::boards() { return Boards(*this); }

}  // namespace store
