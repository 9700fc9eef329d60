#pragma once
// What an outside agent may see of a root. Notes: only those a remote reader
// may read (not secure, not secret-shaped, not matching the vault's secure
// keywords, inside the app's zones). Boards: those whose text carries no
// secret shape. Files and folders: those in the Library or Storage zone.
// Everything else is left out of listings, hits and trees without a trace;
// the tests answer false instead of failing.
#include <string>
#include <string_view>
#include <vector>

#include "store/corpus_store.h"
#include "store/records_tree.h"
#include "workspace/agent_roots.h"

namespace workspace {

class AgentVisibility {
 public:
  // Reads the vault's secure keywords once for all the tests made with it.
  explicit AgentVisibility(store::CorpusStore& store);

  // The note at listing place `i` of a walk of the store, judged from
  // what the walk read of it (its front matter's secure flags and its body's
  // secret shape are in the cached text, or kept out of the persisted walk)
  // and from its title and path for the secure keywords.
  bool walked_note(const store::WalkCache& walk, std::size_t i) const;
  // A note named by id or path, read from disk as a remote reader would.
  bool note(std::string_view reference) const;
  // A board (vault-relative path ending ".excalidraw") that reads as a board
  // and carries no secret shape.
  bool board(std::string_view rel) const;
  // A file or folder id in the Library or Storage zone.
  bool in_app_zone(std::string_view id) const;

  const std::vector<std::string>& keywords() const { return keywords_; }

 private:
  store::CorpusStore& store_;
  std::vector<std::string> keywords_;
};

// Whether one reference (note, board or file; a wire id in the default root
// may name a connected root) is visible to agents in `root`.
bool item_visible_to_agents(OpenRoot& root, std::string_view reference, const HeadlessEnvironment& env);

// The tree with every leaf that is not agent-visible removed; folders stay,
// even when emptied; order unchanged.
std::vector<store::ReferenceNode> filter_tree_for_agents(OpenRoot& root, const std::vector<store::ReferenceNode>& tree,
                                                  const HeadlessEnvironment& env);

}  // namespace workspace
