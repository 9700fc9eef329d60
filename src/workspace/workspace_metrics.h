#pragma once
// The counts of what an agent can see in one root.
#include <functional>

#include "base/result.h"
#include "store/records_tree.h"
#include "workspace/agent_roots.h"
#include "workspace/metrics.h"

namespace workspace {

// The default root's Main tree and named views as agents see them (each tree
// already filtered for agents).
struct AgentTrees {
  std::vector<store::ReferenceNode> main;
  std::vector<store::NamedView> views;
};
using AgentTreesReader = std::function<base::Result<AgentTrees>(OpenRoot&)>;

// Visible notes (and those of them directly in the intake folder), boards,
// files and folders as the store lists them; in the default root also the
// references and folders of Main and the views, read through `read_trees`
// (its failure is the result). A connected root never reads them.
base::Result<WorkspaceMetrics> metrics(OpenRoot& root, const AgentTreesReader& read_trees);

}  // namespace workspace

namespace workspace {

// Main and the views as agents see them, read with `env` for the visibility
// of items that other roots hold.
AgentTreesReader agent_trees_reader(HeadlessEnvironment env);

}  // namespace workspace
