// Main: reading it, and the edits that hold main.json's lock from before the
// read until after the write (the store's guarded edit of the manifest).
#include "workspace/main_operations.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/main_views.h"
#include "store/paths.h"
#include "store/tree_write.h"
#include "workspace/agent_visibility.h"
#include "workspace/main_operations_frame.h"
#include "store/tree_functions.h"
#include "store/tree_parse.h"

namespace workspace {
namespace {

// An empty file and a bare {} both stand for the empty record. The comparison is literal after
// trimming, so "{ }" goes to the parser instead.
bool blank_record(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  return trimmed.empty() || trimmed == "{}";
}

// The id a new folder gets: under `parent` when that folder exists, else at
// the top level, where the placement put it.
std::string new_folder_id(const std::vector<store::ReferenceNode>& tree, std::string_view parent,
                          std::string_view name) {
  // Must run before the folder is inserted, on the tree as it was. An unknown parent yields a
  // top-level id, not an error.
  if (parent != store::kTreeRootId && store::folder_children(tree, parent, store::kTreeRootId) != nullptr) {
    return store::child_folder_id(parent, name);
  }
  return store::child_folder_id(store::kTreeRootId, name);
}

}  // namespace

namespace detail {

base::Status edit_manifest(OpenRoot& root, std::string_view name,
                           const std::function<base::Result<std::string>(std::string_view)>& edit) {
  // The store's manifest writers check the new text and keep .gitignore in
  // step.
  return root.store.main_views().edit_manifest(name, edit);
}

base::Status edit_main(OpenRoot& root, const std::function<base::Status(store::ReferenceManifest&)>& edit) {
  // The root test comes before edit_manifest, so a call for another root takes no lock.
  if (!root.is_default()) return base::fail(std::string(kMainOtherRoot));
  return edit_manifest(root, "main", [&](std::string_view text) -> base::Result<std::string> {
    store::ReferenceManifest manifest;
    if (!blank_record(text)) {
      // Text that does not parse stops the edit, whereas read_main shows it as an empty Main.
      // Going on with an empty record here would replace the stored text with little more than the
      // new change.
      auto parsed = store::parse_reference_manifest(text);
      if (!parsed) return base::fail(store::main_manifest_error(parsed.error()));
      manifest = std::move(*parsed);
    }
    // An error from the callback leaves before any text is produced, so a callback may change the
    // record halfway and still fail without a trace in the manifest.
    if (auto edited = edit(manifest); !edited) return base::fail(std::move(edited.error()));
    auto out = store::reference_manifest_to_json(manifest);
    if (!out) return base::fail(out.error());
    return *out + "\n";
  });
}

base::Result<store::ViewsManifest> parse_views_text(std::string_view text) {
  if (blank_record(text)) return store::ViewsManifest{};
  auto parsed = store::parse_views_manifest(text);
  if (!parsed) return base::fail(fmt::format("invalid views manifest: {}", parsed.error()));
  return parsed;
}

base::Result<store::ViewsManifest> edit_views(OpenRoot& root,
                                              const std::function<base::Status(store::ViewsManifest&)>& edit) {
  if (!root.is_default()) return base::fail(std::string(kViewsOtherRoot));
  // Filled inside the callback and returned only after the store reports success, so the caller
  // never gets a record whose write failed.
  store::ViewsManifest written;
  auto done = edit_manifest(root, "views", [&](std::string_view text) -> base::Result<std::string> {
    auto manifest = parse_views_text(text);
    if (!manifest) return base::fail(manifest.error());
    if (auto edited = edit(*manifest); !edited) return base::fail(std::move(edited.error()));
    auto out = store::views_manifest_to_json(*manifest);
    if (!out) return base::fail(out.error());
    // The move has to follow the conversion to JSON, which still reads the record.
    written = std::move(*manifest);
    return *out + "\n";
  });
  if (!done) return base::fail(done.error());
  return written;
}

}  // namespace detail

base::Result<store::ReferenceManifest> read_main(OpenRoot& root) {
  if (!root.is_default()) return base::fail(std::string(kMainOtherRoot));
  auto text = root.store.dot_read("main");
  if (!text) return base::fail(text.error());
  // Reading never fails on the content: the agent sees an empty Main.
  auto parsed = store::parse_reference_manifest(*text);
  return parsed ? std::move(*parsed) : store::ReferenceManifest{};
}

base::Result<store::ReferenceManifest> read_main_for_agents(OpenRoot& root, const HeadlessEnvironment& env) {
  auto main = read_main(root);
  if (!main) return base::fail(main.error());
  main->tree = filter_tree_for_agents(root, main->tree, env);
  return main;
}

base::Status place_in_main(OpenRoot& root, std::string_view reference, std::string_view parent) {
  return detail::edit_main(root, [&](store::ReferenceManifest& main) -> base::Status {
    // The search covers the whole tree, so a reference already filed in another folder stays there
    // and the call still succeeds.
    if (!store::tree_contains(main.tree, reference))
      store::place_under(main.tree, parent, store::ReferenceNode::leaf(std::string(reference)));
    return {};
  });
}

base::Status move_in_main(OpenRoot& root, std::string_view node_id, std::string_view parent) {
  // Catches the node itself and its descendants by id prefix. With node "a", parent "a/b" has '/'
  // at index 1 and is refused, while "ab" has 'b' there and passes. Without this test, take_node
  // would lift out the very subtree that holds the destination.
  if (parent == node_id ||
      (parent.starts_with(node_id) && parent.size() > node_id.size() && parent[node_id.size()] == '/')) {
    return base::fail("a Main folder cannot move into itself");
  }
  return detail::edit_main(root, [&](store::ReferenceManifest& main) -> base::Status {
    // Detaching comes before placing, so the item is not in the tree twice while its new place is
    // sought.
    auto node = store::take_node(main.tree, node_id, store::kTreeRootId);
    if (!node) return base::fail(fmt::format("Main item not found: {}", node_id));
    store::place_under(main.tree, parent, std::move(*node));
    return {};
  });
}

base::Status remove_from_main(OpenRoot& root, std::string_view node_id) {
  return detail::edit_main(root, [&](store::ReferenceManifest& main) -> base::Status {
    // Taking the node out and dropping it is the whole removal; an id that is not there is an
    // error, not a silent success.
    if (!store::take_node(main.tree, node_id, store::kTreeRootId))
      return base::fail(fmt::format("Main item not found: {}", node_id));
    return {};
  });
}

base::Result<std::string> create_main_folder(OpenRoot& root, std::string_view name, std::string_view parent) {
  auto trimmed = store::main_folder_name(name);
  if (!trimmed) return base::fail(trimmed.error());
  std::string id;
  auto done = detail::edit_main(root, [&](store::ReferenceManifest& main) -> base::Status {
    // The order matters: the name is made unique first, the id is derived from that final name,
    // and only then is the name moved into the new node. With "Work" already under the parent, a
    // second "Work" becomes "Work 2", and the id is built from "Work 2".
    std::string final_name = store::unique_folder_name(main.tree, parent, *trimmed);
    id = new_folder_id(main.tree, parent, final_name);
    store::place_under(main.tree, parent, store::ReferenceNode::folder(std::move(final_name)));
    return {};
  });
  if (!done) return base::fail(done.error());
  return id;
}

base::Result<std::string> create_view_folder(OpenRoot& root, std::string_view view, std::string_view name,
                                             std::string_view parent) {
  auto trimmed = store::view_folder_name(name);
  if (!trimmed) return base::fail(trimmed.error());
  std::string id;
  auto done = detail::edit_views(root, [&](store::ViewsManifest& views) -> base::Status {
    for (auto& named : views.views) {
      // Views are matched by exact name and the first match ends the loop. The new name is
      // compared with folders of this view's tree only, so two views may hold folders of the same
      // name.
      if (named.name != view) continue;
      std::string final_name = store::unique_folder_name(named.tree, parent, *trimmed);
      id = new_folder_id(named.tree, parent, final_name);
      store::place_under(named.tree, parent, store::ReferenceNode::folder(std::move(final_name)));
      return {};
    }
    return base::fail(fmt::format("view not found: {}", view));
  });
  if (!done) return base::fail(done.error());
  return id;
}

}  // namespace workspace
