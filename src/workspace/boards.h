#pragma once
// Boards for outside agents: a compact read (outline, description, tags,
// revision), creation from the empty template placed in Main, semantic edit
// actions and whole-document replacement, both under the revision guard.
// A board whose text carries secret-shaped content is refused whole.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/agent_roots.h"
#include "workspace/records.h"

namespace workspace {

inline constexpr std::string_view kSecretBoardRefusal =
    "this board carries secret-shaped content — it isn't available to connected agents.";
inline constexpr std::string_view kNewBoardTemplate =
    R"({"type":"excalidraw","version":2,"source":"velkin","elements":[],"appState":{},"files":{}})";

// `reference` is the board's path within the root.
base::Result<BoardReadRecord> read_board(OpenRoot& root, std::string_view reference);

// Creates the board in the root's board folder and, in the default root,
// places it in Main under `main_parent`. Answers the new board's local id
// (its vault-relative path); a failed placement is returned as the error
// and leaves the board created.
base::Result<std::string> create_board(OpenRoot& root, std::string_view title,
                                       std::string_view description, std::string_view tags,
                                       std::string_view main_parent);

// Applies the actions (at most 500) and the given description and tags,
// then writes the whole document under the revision guard. Answers the
// written board's record (ids in wire form).
base::Result<BoardRecord> apply_board_actions(OpenRoot& root, std::string_view reference,
                                              const std::vector<base::Json>& actions,
                                              std::string_view expected_revision,
                                              const std::optional<std::string>& description,
                                              const std::optional<std::string>& tags);

// Replaces the whole document by `text`, byte for byte, under the revision
// guard.
base::Result<BoardRecord> replace_board(OpenRoot& root, std::string_view reference, std::string_view text,
                                        std::string_view expected_revision);

}  // namespace workspace
