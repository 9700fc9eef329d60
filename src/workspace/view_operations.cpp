// The named views: listing them for agents, creating, renaming and deleting
// them, and assigning items. Writing goes through the vault store, which
// keeps every member note's `view_tag` line and Main in step.
#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/notes.h"
#include "store/tree_functions.h"
#include "store/vault_zones.h"
#include "workspace/agent_visibility.h"
#include "workspace/main_operations.h"
#include "workspace/main_operations_frame.h"

namespace workspace {
namespace {

base::Status view_name_free(const store::ViewsManifest& views, std::string_view name, std::string_view except) {
  for (const auto& view : views.views) {
    if (view.name != except && store::view_names_clash(view.name, name)) {
      return base::fail(fmt::format("a view named {} already exists", name));
    }
  }
  return {};
}

// Whether an agent may put the item into a view or take it out: the remote
// reader's refusals first, then the rules for Markdown notes.
base::Status check_item_taggable(OpenRoot& root, std::string_view reference) {
  auto& store = root.store;
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (!rel->ends_with(".md")) {
    // Boards and other files carry no front matter; they need only be
    // visible to agents. (A file need not be text to be visible.)
    AgentVisibility visibility(store);
    bool visible = rel->ends_with(".excalidraw") ? visibility.board(*rel) : visibility.in_app_zone(*rel);
    if (!visible) return base::fail(fmt::format("not available to AI: {}", *rel));
    return {};
  }
  auto text = store.notes().read_for_ai(reference, false);
  if (!text) return base::fail(text.error());
  store::ParsedNote parsed = store::parse_frontmatter(*text);
  if (parsed.frontmatter && store::frontmatter_flag(parsed.frontmatter->lines, store::frontmatter_locked)) {
    return base::fail("note is locked \u2014 an external agent may not tag it into a view");
  }
  if (store.out_of_range()) return base::fail(std::string(store::kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(store::kReadOnlyRefusal));
  switch (store::classify_vault_path(store.unrestricted(), *rel)) {
    case store::VaultZone::Library:
    case store::VaultZone::Storage:
      return {};
    case store::VaultZone::Reserved:
      return base::fail("that note is part of the vault's protected reference layer and no agent may write it");
    case store::VaultZone::Other:
      break;
  }
  return base::fail(fmt::format("not available to AI: {}", *rel));
}

}  // namespace

base::Result<store::ViewsManifest> list_views(OpenRoot& root, const HeadlessEnvironment& env) {
  if (!root.is_default()) return base::fail(std::string(kViewsOtherRoot));
  auto text = root.store.dot_read("views");
  if (!text) return base::fail(text.error());
  auto views = detail::parse_views_text(*text);
  if (!views) return base::fail(views.error());
  for (auto& view : views->views) view.tree = filter_tree_for_agents(root, view.tree, env);
  return views;
}

base::Result<store::ViewsManifest> create_view(OpenRoot& root, std::string_view name) {
  // The name becomes the `view_tag` value of member notes: no line breaks.
  auto trimmed = store::trimmed_view_name(name);
  if (!trimmed) return base::fail(trimmed.error());
  return detail::edit_views(root, [&](store::ViewsManifest& views) -> base::Status {
    for (const auto& view : views.views) {
      if (store::view_names_clash(view.name, *trimmed)) {
        return base::fail(fmt::format("a view named {} already exists", *trimmed));
      }
    }
    views.views.push_back(store::NamedView{.name = *trimmed, .tree = {}});
    return {};
  });
}

base::Result<store::ViewsManifest> rename_view(OpenRoot& root, std::string_view current, std::string_view new_name) {
  auto trimmed = store::trimmed_view_name(new_name);
  if (!trimmed) return base::fail(trimmed.error());
  return detail::edit_views(root, [&](store::ViewsManifest& views) -> base::Status {
    // A view is not compared with itself, so work may become WORK.
    if (auto free = view_name_free(views, *trimmed, current); !free) return free;
    auto view = std::find_if(views.views.begin(), views.views.end(),
                             [&](const store::NamedView& candidate) { return candidate.name == current; });
    if (view == views.views.end()) return base::fail(fmt::format("view not found: {}", current));
    view->name = *trimmed;
    return {};
  });
}

base::Result<store::ViewsManifest> delete_view(OpenRoot& root, std::string_view name) {
  return detail::edit_views(root, [&](store::ViewsManifest& views) -> base::Status {
    auto removed = std::erase_if(views.views, [&](const store::NamedView& view) { return view.name == name; });
    if (removed == 0) return base::fail(fmt::format("view not found: {}", name));
    return {};
  });
}

base::Result<store::ViewsManifest> set_item_view(OpenRoot& root, std::string_view reference,
                                          const std::optional<std::string>& view, std::string_view parent) {
  if (auto taggable = check_item_taggable(root, reference); !taggable) return base::fail(taggable.error());
  // Main's lock is taken and released before the views lock.
  if (view) {
    if (auto placed = place_in_main(root, reference, store::kTreeRootId); !placed) return base::fail(placed.error());
  }
  return detail::edit_views(root, [&](store::ViewsManifest& views) -> base::Status {
    for (auto& named : views.views) (void)store::take_node(named.tree, reference, store::kTreeRootId);
    if (!view) return {};
    auto target = std::find_if(views.views.begin(), views.views.end(),
                               [&](const store::NamedView& candidate) { return candidate.name == *view; });
    if (target == views.views.end()) return base::fail(fmt::format("view not found: {}", *view));
    store::place_under(target->tree, parent, store::ReferenceNode::leaf(std::string(reference)));
    return {};
  });
}

}  // namespace workspace
