#pragma once
// The Main tree and the named views as records: a tree of folders whose leaves
// reference items. A folder has no stored id (its id derives from the names on
// its path); a leaf holds an item reference exactly as the caller gave it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json_fwd.h"

namespace store {

struct ReferenceNode;

struct ReferenceFolder {
  std::string folder;  // the display name
  std::vector<ReferenceNode> children;
};

struct ReferenceLeaf {
  std::string note;  // an item reference: note id, vault path or "<rootId>:<ref>"
};

struct ReferenceNode {
  std::variant<ReferenceFolder, ReferenceLeaf> value;

  static ReferenceNode folder(std::string name, std::vector<ReferenceNode> children = {});
  static ReferenceNode leaf(std::string reference);
};

// The content of .velkin/main.json.
struct ReferenceManifest {
  std::uint8_t version = 1;
  std::vector<ReferenceNode> tree;
};

struct NamedView {
  std::string name;
  std::vector<ReferenceNode> tree;
};

// The content of .velkin/views.json.
struct ViewsManifest {
  std::uint8_t version = 1;
  std::vector<NamedView> views;
};

// A folder counts 1 folder plus everything below it; a leaf counts 1 reference.
struct TreeCounts {
  std::size_t references = 0;
  std::size_t folders = 0;
};
TreeCounts count_tree_nodes(const ReferenceNode& node);
TreeCounts count_tree_nodes(const std::vector<ReferenceNode>& nodes);

// Agent-facing JSON values, keys in ascending byte order at every level:
// a folder is {"children", "folder"}, a leaf {"note"}.
base::Json to_json(const ReferenceNode& node);
base::Json to_json(const std::vector<ReferenceNode>& nodes);
base::Json to_json(const ReferenceManifest& manifest);  // {"tree", "version"}
base::Json to_json(const NamedView& view);              // {"name", "tree"}
base::Json to_json(const ViewsManifest& manifest);      // {"version", "views"}

}  // namespace store
