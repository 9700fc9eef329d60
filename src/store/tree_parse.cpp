/*
 * Turns JSON text into the in-memory trees of the Main and views manifests, or into an error
 * message for the first problem met. The text is parsed and must be an object; then the version is
 * read, and after it the tree or the views. Node lists and single nodes are read by two functions
 * that call each other, so nesting in the JSON becomes nesting in the tree. One bad node fails the
 * whole manifest unless its parent can still be read as a leaf. Keys that are not asked for are
 * ignored.
 */
#include "store/tree_parse.h"
#include "base/json.h"

#include <fmt/format.h>

#include "base/strict_json.h"

namespace store {
namespace {

// Supplies the wording for the "invalid type" messages. Both integer kinds share one name, since
// the sign does not matter there.
std::string_view type_name(const base::Json& value) {
  switch (value.type()) {
    case base::Json::value_t::null: return "null";
    case base::Json::value_t::boolean: return "boolean";
    case base::Json::value_t::number_integer:
    case base::Json::value_t::number_unsigned: return "integer";
    case base::Json::value_t::number_float: return "floating point";
    case base::Json::value_t::string: return "string";
    case base::Json::value_t::array: return "sequence";
    case base::Json::value_t::object: return "map";
    default: return "value";
  }
}

// The pointer refers into the object passed in, so that object must outlive it. A key holding null
// counts as present and is left to the caller's type check.
base::Result<const base::Json*> member(const base::Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return base::fail(fmt::format("missing field `{}`", key));
  return &*it;
}

base::Result<std::string> text_member(const base::Json& object, std::string_view key) {
  auto value = member(object, key);
  if (!value) return base::fail(value.error());
  if (!(*value)->is_string()) {
    return base::fail(fmt::format("invalid type: {}, expected a string for `{}`", type_name(**value), key));
  }
  return (*value)->get<std::string>();
}

// Accepts 0 to 255 and does not judge whether that version is supported. 256 and -1 fail as
// invalid values, whereas 1.0 fails as an invalid type because it is stored as floating point.
base::Result<std::uint8_t> version_member(const base::Json& object) {
  auto value = member(object, "version");
  if (!value) return base::fail(value.error());
  const base::Json& v = **value;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(v.get<std::uint64_t>());
  // The integer test also holds for unsigned values, so these are excluded here; one above the
  // signed range would otherwise be printed as a negative number.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    return base::fail(fmt::format("invalid value: integer `{}`, expected u8 for `version`", v.get<std::int64_t>()));
  }
  if (v.is_number_unsigned()) {
    return base::fail(fmt::format("invalid value: integer `{}`, expected u8 for `version`", v.get<std::uint64_t>()));
  }
  return base::fail(fmt::format("invalid type: {}, expected u8 for `version`", type_name(v)));
}

// An empty array gives an empty list. The first item that cannot be read ends the loop, and the
// nodes read before it are dropped.
base::Result<std::vector<ReferenceNode>> node_list(const base::Json& object, std::string_view key) {
  auto value = member(object, key);
  if (!value) return base::fail(value.error());
  if (!(*value)->is_array()) {
    return base::fail(fmt::format("invalid type: {}, expected a sequence for `{}`", type_name(**value), key));
  }
  std::vector<ReferenceNode> nodes;
  nodes.reserve((*value)->size());
  for (const auto& item : **value) {
    auto node = parse_reference_node(item);
    if (!node) return base::fail(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

base::Result<base::Json> parse_object(std::string_view text) {
  auto parsed = base::parse_strict(text);
  if (!parsed) return base::fail(parsed.error());
  if (!parsed->is_object()) return base::fail(fmt::format("invalid type: {}, expected a map", type_name(*parsed)));
  return parsed;
}

}  // namespace

base::Result<ReferenceNode> parse_reference_node(const base::Json& value) {
  if (value.is_object()) {
    // The folder form first: it needs both keys and children that all read.
    auto name = text_member(value, "folder");
    // A failure in the folder form is not final. An object with "folder" "A", "children" [1] and
    // "note" "n" becomes the leaf "n", because the child 1 is no object and the folder form fails.
    // Without "note" it is refused.
    if (name) {
      if (auto children = node_list(value, "children")) {
        return ReferenceNode::folder(std::move(*name), std::move(*children));
      }
    }
    if (auto reference = text_member(value, "note")) return ReferenceNode::leaf(std::move(*reference));
  }
  // The reasons found while trying the two forms are discarded, so a fault deep in a tree surfaces
  // as this general message, without its position.
  return base::fail(std::string(kNoNodeForm));
}

base::Result<ReferenceManifest> parse_reference_manifest(std::string_view text) {
  auto object = parse_object(text);
  if (!object) return base::fail(object.error());
  ReferenceManifest manifest;
  // Read before the tree, so a manifest with both a bad version and a bad tree reports the
  // version.
  auto version = version_member(*object);
  if (!version) return base::fail(version.error());
  manifest.version = *version;
  auto tree = node_list(*object, "tree");
  if (!tree) return base::fail(tree.error());
  manifest.tree = std::move(*tree);
  return manifest;
}

base::Result<ViewsManifest> parse_views_manifest(std::string_view text) {
  auto object = parse_object(text);
  if (!object) return base::fail(object.error());
  ViewsManifest manifest;
  auto version = version_member(*object);
  if (!version) return base::fail(version.error());
  manifest.version = *version;
  auto views = member(*object, "views");
  if (!views) return base::fail(views.error());
  if (!(*views)->is_array()) {
    return base::fail(fmt::format("invalid type: {}, expected a sequence for `views`", type_name(**views)));
  }
  // View names are stored exactly as read, without trimming or comparison between views. An empty
  // array gives a manifest without views.
  for (const auto& item : **views) {
    if (!item.is_object()) return base::fail(fmt::format("invalid type: {}, expected struct NamedView", type_name(item)));
    auto name = text_member(item, "name");
    if (!name) return base::fail(name.error());
    auto tree = node_list(item, "tree");
    if (!tree) return base::fail(tree.error());
    manifest.views.push_back(NamedView{std::move(*name), std::move(*tree)});
  }
  return manifest;
}

// The parsing functions return their errors without this prefix, so the caller adds it by passing
// the message through here.
std::string main_manifest_error(std::string_view reader_error) {
  return fmt::format("invalid Main manifest: {}", reader_error);
}

}  // namespace store
