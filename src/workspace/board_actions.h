#pragma once
// Semantic edits of an Excalidraw board for outside agents: add, update and
// remove elements by the agent's own identifiers, applied in memory to the
// whole document, and the compact outline an agent reads instead of the raw
// scene. Elements an agent adds carry its identifier in
// customData.velkinAgentId; everything else is found by its Excalidraw id.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/records.h"

namespace workspace {

inline constexpr std::size_t kMaxBoardActions = 500;

// customData.velkinAgentId when it is a string, else the element's string
// id, else "".
std::string element_key(const base::Json& element);

// The outline entries of the elements that are not deleted, in array order.
std::vector<OutlineEntry> board_outline(const base::Json& document);

// The element an add action makes; its ids, seed and nonce depend only on
// the action's id. Errors: "add action needs id",
// "kind must be rectangle, ellipse, diamond, text, or arrow".
base::Result<base::Json> build_added_element(const base::Json& action, std::int64_t now_ms);

// Applies the actions, in order, to the parsed document, then sets the
// velkinMeta description and tags that are given. Either every action
// applies or the error of the first that fails comes back (the document is
// then left in an unspecified state; callers drop it).
base::Status apply_actions_to_document(base::Json& document, const std::vector<base::Json>& actions,
                                       const std::optional<std::string>& description,
                                       const std::optional<std::string>& tags, std::int64_t now_ms);

// The current time in whole milliseconds since 1970, 0 before it.
std::int64_t board_now_ms();

}  // namespace workspace
