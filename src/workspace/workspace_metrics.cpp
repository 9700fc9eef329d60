/*
 * Counts what one root holds in two stages: the store's listing is counted for whichever root is
 * given, and the default root then adds its trees. The trees come through a callback, so the
 * counting does not depend on how they are read; the reader built at the end fetches Main first
 * and the views second. A failure in either stage is returned in place of the partial counts.
 */
#include "workspace/workspace_metrics.h"

#include "store/vault_zones.h"
#include "workspace/main_operations.h"
#include "workspace/agent_visibility.h"

namespace workspace {

base::Result<WorkspaceMetrics> metrics(OpenRoot& root, const AgentTreesReader& read_trees) {
  auto listing = root.store.list();
  if (!listing) return base::fail(listing.error());
  AgentVisibility visible(root.store);
  const std::string_view intake = root.store.unrestricted() ? std::string_view("Inbox") : store::kContractInbox;

  WorkspaceMetrics out;
  out.physical_folders = listing->folders().size();
  const std::vector<store::NoteMeta>& notes = listing->notes();
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const store::NoteMeta& meta = notes[i];
    switch (meta.kind) {
      case store::EntryKind::Board:
        ++out.boards;
        break;
      case store::EntryKind::File:
        ++out.files;
        break;
      case store::EntryKind::Note:
        // The check takes the note's position in the listing, so i must stay in step with notes().
        // A hidden note adds to neither note count.
        if (!visible.walked_note(*listing->walk(), i)) break;
        ++out.visible_notes;
        if (meta.disk_folder_id == intake) ++out.intake_notes;
        break;
    }
  }
  if (!root.is_default()) return out;

  auto trees = read_trees(root);
  if (!trees) return base::fail(trees.error());
  store::TreeCounts main = count_tree_nodes(trees->main);
  out.main_references = main.references;
  out.main_folders = main.folders;
  out.named_views = trees->views.size();
  // Views are summed one by one, so an item held by two views adds two to view_references.
  for (const auto& view : trees->views) {
    store::TreeCounts counts = count_tree_nodes(view.tree);
    out.view_references += counts.references;
    out.view_folders += counts.folders;
  }
  return out;
}

}  // namespace workspace

namespace workspace {

AgentTreesReader agent_trees_reader(HeadlessEnvironment env) {
  // The lambda holds its own env, so the reader can outlive this call.
  return [env = std::move(env)](OpenRoot& root) -> base::Result<AgentTrees> {
    auto main = read_main_for_agents(root, env);
    if (!main) return base::fail(main.error());
    auto views = list_views(root, env);
    if (!views) return base::fail(views.error());
    return AgentTrees{.main = std::move(main->tree), .views = std::move(views->views)};
  };
}

}  // namespace workspace
