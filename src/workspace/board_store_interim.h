#pragma once
// The store side of boards as the agent operations need it: reading a board
// file, creating one under a free name, and the revision-guarded replace.
// Interim forms beside the store's own board writer; the guarded write is
// the one function to swap for it.
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_store.h"
#include "workspace/records.h"

namespace workspace::interim {

// Errors: the path checks, "not a board: {}", "not available here: {}",
// "board not found: {}", "read {}: {}".
base::Result<BoardRecord> read_board_document(const corpus::CorpusStore& store, std::string_view rel);

// Replaces the board under its lock file when `expected_revision` is still
// the file's revision and `text` passes the board check; marks the path for
// the watcher and writes atomically. Answers the new text's revision.
// Errors: the path checks, "not a board: {}", the write guard's refusals,
// "read {}: {}", the revision texts, the board check's sentence, lock and
// write errors. Nothing is written on any failure.
base::Result<std::string> write_board_if_revision(const corpus::CorpusStore& store, std::string_view rel,
                                                  std::string_view text, std::string_view expected_revision);

// Creates "<name>.excalidraw" (then "<name>-2.excalidraw", …) in `folder`,
// never replacing a file that exists or appears meanwhile; in a contract
// vault a folder outside the Library becomes storage/excalidraw. Answers the
// new board's vault-relative path. Errors: "a board needs a name", the board
// check's sentence, the write guard's refusals, "create folder {}: {}",
// write errors.
base::Result<std::string> create_named_board(const corpus::CorpusStore& store, std::string_view folder,
                                             std::string_view name, std::string_view text);

// The name rule: trimmed, trailing ".excalidraw" removed, "/" and "\" as
// "-", trimmed again; "a board needs a name" when nothing is left.
base::Result<std::string> clean_board_name(std::string_view name);

}  // namespace workspace::interim
