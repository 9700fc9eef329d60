#pragma once
// Editing a Main or view tree in memory, and the naming rules of its folders
// and of the views.
//
// Folders have no stored id: the top level of every tree is "main:", a
// top-level folder N is "main:N", and a folder N inside folder P is "P/N".
// Ids are recomputed from the names on every visit and compared byte for
// byte; a leaf's id is its reference. Two sibling folders of one name (only a
// hand-edited file can hold them) share an id, and the search orders below
// decide which one is reached.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/records_tree.h"

namespace store {

// The id of the top level of every tree.
inline constexpr std::string_view kTreeRootId = "main:";

inline constexpr std::string_view kBadMainFolderName = "a Main folder name must be one non-empty path component";
inline constexpr std::string_view kBadViewFolderName = "a view folder name must be one non-empty path component";

// The id of folder `name` inside the list whose id is `parent_id`.
std::string child_folder_id(std::string_view parent_id, std::string_view name);

// True when the node is a leaf holding exactly `reference`, or a folder with
// such a leaf anywhere below it. Folder names never match.
bool tree_contains(const ReferenceNode& node, std::string_view reference);
bool tree_contains(const std::vector<ReferenceNode>& nodes, std::string_view reference);

// Removes and returns the first node whose id is `id`: this list's own nodes
// first, then each folder's subtree in display order.
std::optional<ReferenceNode> take_node(std::vector<ReferenceNode>& nodes, std::string_view id,
                                       std::string_view list_id);

// Appends `node` to the children of the first folder (depth first, pre-order)
// whose id is `folder_id`. False when no folder has that id; the node is then
// dropped, so callers that want a fallback pass a copy.
bool insert_into_folder(std::vector<ReferenceNode>& nodes, std::string_view folder_id, ReferenceNode node,
                        std::string_view list_id);

// The children of the folder `folder_id` (the list itself when `folder_id` is
// `list_id`), or null when no folder has that id.
const std::vector<ReferenceNode>* folder_children(const std::vector<ReferenceNode>& nodes, std::string_view folder_id,
                                                  std::string_view list_id);
std::vector<ReferenceNode>* folder_children(std::vector<ReferenceNode>& nodes, std::string_view folder_id,
                                            std::string_view list_id);

// `name` when no folder among the parent's children (the top level when the
// parent does not exist) has it, else "name 2", "name 3", … — the first free
// one. Leaves do not count; comparison is exact.
std::string unique_folder_name(const std::vector<ReferenceNode>& top_level, std::string_view parent_id,
                               std::string_view name);

// Puts `node` at the end of folder `parent_id`, or at the end of the top
// level when the parent is "main:" or names no folder.
void place_under(std::vector<ReferenceNode>& top_level, std::string_view parent_id, ReferenceNode node);

// A Main or view folder name trimmed of white space; refused when empty or
// holding "/" or ":" (kBadMainFolderName / kBadViewFolderName).
base::Result<std::string> main_folder_name(std::string_view name);
base::Result<std::string> view_folder_name(std::string_view name);

// A view name as created or renamed: trimmed of white space. The name ends up
// as a front-matter value of every member note, so a name holding a line
// break or another control character is refused ("invalid view name: {}",
// the name escaped) — it could otherwise add lines to those notes' blocks.
base::Result<std::string> trimmed_view_name(std::string_view name);

// Whether two view names clash: equal with ASCII letters compared without
// regard to case, every other byte compared exactly.
bool view_names_clash(std::string_view a, std::string_view b);

}  // namespace store
