/*
 * Builds a tree of ordered JSON values from the records, then turns it into text with a single
 * dump. Both public functions share the recursive node builder and the final writer, so layout and
 * failure handling stay the same for both. The key order in the text comes from the order of the
 * assignments here.
 */
#include "store/tree_write.h"

#include <exception>
#include <variant>

#include "base/json.h"
#include "base/strict_json.h"

namespace store {
namespace {

base::OrderedJson ordered_nodes(const std::vector<ReferenceNode>& nodes) {
  // Made an array explicitly because a default value is null: a folder without nodes must still
  // write `children` as [].
  base::OrderedJson out = base::OrderedJson::array();
  for (const auto& node : nodes) {
    if (const auto* folder = std::get_if<ReferenceFolder>(&node.value)) {
      base::OrderedJson object = base::OrderedJson::object();
      object["folder"] = folder->folder;
      object["children"] = ordered_nodes(folder->children);
      out.push_back(std::move(object));
    } else {
      base::OrderedJson object = base::OrderedJson::object();
      object["note"] = std::get<ReferenceLeaf>(node.value).note;
      out.push_back(std::move(object));
    }
  }
  return out;
}

base::Result<std::string> pretty_text(const base::OrderedJson& value) {
  try {
    // The strict handler makes dump throw on invalid UTF-8, caught below; the false argument
    // leaves non-ASCII characters unescaped.
    return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const std::exception& error) {
    return base::fail(base::json_error_text(error));
  }
}

}  // namespace

base::Result<std::string> reference_manifest_to_json(const ReferenceManifest& manifest) {
  base::OrderedJson out = base::OrderedJson::object();
  out["version"] = manifest.version;
  out["tree"] = ordered_nodes(manifest.tree);
  return pretty_text(out);
}

base::Result<std::string> views_manifest_to_json(const ViewsManifest& manifest) {
  base::OrderedJson views = base::OrderedJson::array();
  for (const auto& view : manifest.views) {
    base::OrderedJson entry = base::OrderedJson::object();
    entry["name"] = view.name;
    entry["tree"] = ordered_nodes(view.tree);
    views.push_back(std::move(entry));
  }
  base::OrderedJson out = base::OrderedJson::object();
  out["version"] = manifest.version;
  out["views"] = std::move(views);
  return pretty_text(out);
}

}  // namespace store
