/*
 * Finds, removes and inserts nodes in a nested list of folders and leaves, and checks the names
 * used for folders and views. Every search carries the id of the list it is in and builds each
 * folder's id from it on the way down, so the list id passed in must belong to the list passed in.
 * Placing a node and choosing a free folder name both fall back to the top level for an unknown
 * parent, which keeps the two in step when they are called with the same parent. The tree is
 * changed in place and nothing is cached.
 */
#include "store/tree_functions.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.h"
#include "store/paths.h"

namespace store {
namespace {

const ReferenceFolder* as_folder(const ReferenceNode& node) { return std::get_if<ReferenceFolder>(&node.value); }
ReferenceFolder* as_folder(ReferenceNode& node) { return std::get_if<ReferenceFolder>(&node.value); }

// Only a folder's id depends on where it sits; a leaf gives the same id in whichever list it is
// found.
std::string node_id(const ReferenceNode& node, std::string_view list_id) {
  if (const auto* folder = as_folder(node)) return child_folder_id(list_id, folder->folder);
  return std::get<ReferenceLeaf>(node.value).note;
}

// Both refused characters have a meaning in folder ids: "/" separates levels and ":" ends the root
// id. A name holding "/" could otherwise produce the id of a nested folder.
base::Result<std::string> path_component_name(std::string_view name, std::string_view refusal) {
  std::string_view trimmed = base::trim(name);
  if (trimmed.empty() || trimmed.find_first_of("/:") != std::string_view::npos) return base::fail(std::string(refusal));
  return std::string(trimmed);
}

}  // namespace

std::string child_folder_id(std::string_view parent_id, std::string_view name) {
  // The root id already ends in its separator, so "A" below it becomes "main:A", and "B" inside
  // that becomes "main:A/B".
  if (parent_id == kTreeRootId) return fmt::format("{}{}", kTreeRootId, name);
  return fmt::format("{}/{}", parent_id, name);
}

bool tree_contains(const ReferenceNode& node, std::string_view reference) {
  if (const auto* folder = as_folder(node)) return tree_contains(folder->children, reference);
  return std::get<ReferenceLeaf>(node.value).note == reference;
}

bool tree_contains(const std::vector<ReferenceNode>& nodes, std::string_view reference) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const ReferenceNode& node) { return tree_contains(node, reference); });
}

// A folder is taken together with its whole subtree. When nothing matches, the lists stay
// unchanged.
std::optional<ReferenceNode> take_node(std::vector<ReferenceNode>& nodes, std::string_view id,
                                       std::string_view list_id) {
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    if (node_id(*it, list_id) == id) {
      // The node is moved out before the erase, which destroys the element and invalidates the
      // iterator; returning at once means the loop never uses it again.
      ReferenceNode taken = std::move(*it);
      nodes.erase(it);
      return taken;
    }
  }
  // Reached only when no node of this list matched, so a match at this level wins over a deeper
  // one even if the deeper one is displayed earlier.
  for (auto& node : nodes) {
    if (auto* folder = as_folder(node)) {
      if (auto taken = take_node(folder->children, id, child_folder_id(list_id, folder->folder))) return taken;
    }
  }
  return std::nullopt;
}

// The pointer refers into the tree itself. Adding or removing nodes in a list that holds the
// folder or one of its ancestors can invalidate it, so use it before such a change.
std::vector<ReferenceNode>* folder_children(std::vector<ReferenceNode>& nodes, std::string_view folder_id,
                                            std::string_view list_id) {
  if (folder_id == list_id) return &nodes;
  for (auto& node : nodes) {
    auto* folder = as_folder(node);
    if (!folder) continue;
    std::string id = child_folder_id(list_id, folder->folder);
    if (id == folder_id) return &folder->children;
    if (auto* found = folder_children(folder->children, folder_id, id)) return found;
  }
  return nullptr;
}

const std::vector<ReferenceNode>* folder_children(const std::vector<ReferenceNode>& nodes, std::string_view folder_id,
                                                  std::string_view list_id) {
  // Casting const away is sound because the other overload only walks the tree and writes nothing;
  // the result becomes const again on return.
  return folder_children(const_cast<std::vector<ReferenceNode>&>(nodes), folder_id, list_id);
}

bool insert_into_folder(std::vector<ReferenceNode>& nodes, std::string_view folder_id, ReferenceNode node,
                        std::string_view list_id) {
  // Only a folder inside the list can match, never the list itself.
  std::vector<ReferenceNode>* target = nullptr;
  // The outermost level is walked here because folder_children would answer with the list itself
  // when the folder id equals the list id.
  for (auto& candidate : nodes) {
    auto* folder = as_folder(candidate);
    if (!folder) continue;
    std::string id = child_folder_id(list_id, folder->folder);
    target = id == folder_id ? &folder->children : folder_children(folder->children, folder_id, id);
    if (target) break;
  }
  if (!target) return false;
  target->push_back(std::move(node));
  return true;
}

std::string unique_folder_name(const std::vector<ReferenceNode>& top_level, std::string_view parent_id,
                               std::string_view name) {
  const std::vector<ReferenceNode>* siblings = folder_children(top_level, parent_id, kTreeRootId);
  // An unknown parent is checked against the top level because place_under puts the node there.
  if (!siblings) siblings = &top_level;
  auto taken = [&](std::string_view candidate) {
    return std::any_of(siblings->begin(), siblings->end(), [&](const ReferenceNode& node) {
      const auto* folder = as_folder(node);
      return folder && folder->folder == candidate;
    });
  };
  if (!taken(name)) return std::string(name);
  // Numbering starts at 2, the plain name being the first: with "A" and "A 2" taken the result is
  // "A 3". The loop ends because the siblings are finite.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} {}", name, n);
    if (!taken(candidate)) return candidate;
  }
}

void place_under(std::vector<ReferenceNode>& top_level, std::string_view parent_id, ReferenceNode node) {
  // The root is handled apart because insert_into_folder never matches it.
  if (parent_id != kTreeRootId) {
    // The node is offered as a copy, so it is still ours when no folder takes it.
    if (insert_into_folder(top_level, parent_id, node, kTreeRootId)) return;
  }
  top_level.push_back(std::move(node));
}

base::Result<std::string> main_folder_name(std::string_view name) {
  return path_component_name(name, kBadMainFolderName);
}

base::Result<std::string> view_folder_name(std::string_view name) {
  return path_component_name(name, kBadViewFolderName);
}

base::Result<std::string> trimmed_view_name(std::string_view name) {
  std::string_view trimmed = base::trim(name);
  // The test runs on the trimmed name, so characters that trimming removes from the ends cause no
  // refusal.
  if (base::has_control_or_line_separator(trimmed)) {
    return base::fail(fmt::format("invalid view name: {}", store::quoted_literal(trimmed)));
  }
  return std::string(trimmed);
}

bool view_names_clash(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

}  // namespace store
