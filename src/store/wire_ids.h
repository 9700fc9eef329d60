#pragma once
// Root ids and wire ids. A root id names one opened vault root: non-empty,
// without ":". The active vault is always "default". An item's wire id is its
// id in its root for "default", else "{rootId}:{id}".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store {

inline constexpr std::string_view kDefaultRootId = "default";

// Non-empty and without ":".
bool is_valid_root_id(std::string_view id);

// At the first ":": (before, after). Without ":" the root is "default" and
// the whole text the item. Nothing is checked: ":x" gives an empty root id.
// Routing a wire id to a store goes through CorpusState::route_wire_id,
// which also copes with default-root items whose own id holds a ":".
std::pair<std::string, std::string> split_root_id(std::string_view wire_id);

// The id itself for "default", else "{root}:{id}".
std::string compose_root_id(std::string_view root_id, std::string_view item_id);

// A new root id for a linked vault named `name`: ASCII letters lower-cased,
// digits kept, everything else "-", runs of "-" collapsed and trimmed,
// "brain" when nothing is left; "-2", "-3", … appended when the id is
// "default" or already among `known_ids`.
std::string linked_root_id(const std::vector<std::string>& known_ids, std::string_view name);

}  // namespace store
