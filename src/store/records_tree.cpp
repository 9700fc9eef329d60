/*
 * Builds the nodes of a reference tree, counts them and turns trees and manifests into JSON.
 * Counting and conversion each come as a pair of functions that call each other: a folder hands
 * its children to the list version, which calls the node version for each child. A leaf ends the
 * recursion, so the stack grows with the nesting of folders.
 */
#include "base/json.h"
#include "store/records_tree.h"

namespace store {

ReferenceNode ReferenceNode::folder(std::string name, std::vector<ReferenceNode> children) {
  return ReferenceNode{ReferenceFolder{std::move(name), std::move(children)}};
}

ReferenceNode ReferenceNode::leaf(std::string reference) { return ReferenceNode{ReferenceLeaf{std::move(reference)}}; }

TreeCounts count_tree_nodes(const ReferenceNode& node) {
  if (const auto* folder = std::get_if<ReferenceFolder>(&node.value)) {
    TreeCounts counts = count_tree_nodes(folder->children);
    // The folder itself comes on top of its children: one holding a leaf and an empty folder gives
    // 1 reference and 2 folders.
    counts.folders += 1;
    return counts;
  }
  return TreeCounts{.references = 1, .folders = 0};
}

TreeCounts count_tree_nodes(const std::vector<ReferenceNode>& nodes) {
  TreeCounts total;
  for (const auto& node : nodes) {
    TreeCounts counts = count_tree_nodes(node);
    total.references += counts.references;
    total.folders += counts.folders;
  }
  return total;
}

base::Json to_json(const ReferenceNode& node) {
  if (const auto* folder = std::get_if<ReferenceFolder>(&node.value)) {
    return base::Json{{"children", to_json(folder->children)}, {"folder", folder->folder}};
  }
  return base::Json{{"note", std::get<ReferenceLeaf>(node.value).note}};
}

base::Json to_json(const std::vector<ReferenceNode>& nodes) {
  // Made an array up front, so an empty list still gives [].
  base::Json out = base::Json::array();
  for (const auto& node : nodes) out.push_back(to_json(node));
  return out;
}

base::Json to_json(const ReferenceManifest& manifest) {
  return base::Json{{"tree", to_json(manifest.tree)}, {"version", manifest.version}};
}

base::Json to_json(const NamedView& view) { return base::Json{{"name", view.name}, {"tree", to_json(view.tree)}}; }

base::Json to_json(const ViewsManifest& manifest) {
  base::Json views = base::Json::array();
  for (const auto& view : manifest.views) views.push_back(to_json(view));
  return base::Json{{"version", manifest.version}, {"views", std::move(views)}};
}

}  // namespace store
