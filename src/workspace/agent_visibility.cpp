/*
 * Decides whether an agent may see a note, board or other file, and prunes reference trees by that
 * answer. A reference is first matched to a root and resolved to a path there, and the path's
 * suffix then picks the test. An AgentVisibility keeps a reference to its store, which must
 * outlive it, and a copy of the secure keywords taken at construction. Notes in a listing are
 * judged from the walk cache, while single notes and boards are read afresh. Whatever cannot be
 * resolved or read counts as hidden.
 */
#include "workspace/agent_visibility.h"

#include "base/unicode.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/vault_zones.h"

namespace workspace {
namespace {

constexpr std::string_view kBoardSuffix = ".excalidraw";

// Steps 2 and 3 of the visibility test, in one root with an id of that root.
bool visible_in_root(store::CorpusStore& store, std::string_view reference) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return false;
  // Built anew for each reference, so on a restricted store the librarian rules are asked for once
  // per call, and thus once per leaf when a tree is filtered.
  AgentVisibility visibility(store);
  if (rel->ends_with(".md")) return visibility.note(reference);
  if (rel->ends_with(kBoardSuffix)) return visibility.board(*rel);
  return in_app_zone(store::classify_vault_path(store.unrestricted(), *rel));
}

}  // namespace

// An unrestricted store has no keyword rules to ask for; walked_note skips the keyword test under
// the same condition.
AgentVisibility::AgentVisibility(store::CorpusStore& store)
    : store_(store),
      keywords_(store.unrestricted() ? std::vector<std::string>{} : store.librarian_rules().secure_keywords) {}

bool AgentVisibility::walked_note(const store::WalkCache& walk, std::size_t i) const {
  const store::WalkCache* cache = &walk;
  if (i >= cache->notes.count()) return false;
  const std::optional<bool> secret = cache->note_secret(i);
  // A missing verdict is treated like a secret one, so a note the walk could not judge stays
  // hidden.
  if (!secret || *secret) return false;
  const std::string_view rel = cache->notes.rel(i);
  if (rel.empty()) return false;
  if (store::classify_vault_path(store_.unrestricted(), rel) == store::VaultZone::Other) return false;
  return store_.unrestricted() || !store::name_matches_secure_keywords(cache->notes.title(i), rel, keywords_);
}

bool AgentVisibility::note(std::string_view reference) const {
  // Performs the actual read for an agent and drops the text, so this answer cannot drift from
  // what a read would allow. A failed read gives false.
  return store_.notes().read_for_ai(reference, false).has_value();
}

bool AgentVisibility::board(std::string_view rel) const {
  // The length test refuses a path that is nothing but the 11-character suffix.
  if (rel.size() <= kBoardSuffix.size() || !rel.ends_with(kBoardSuffix)) return false;
  if (store::classify_vault_path(store_.unrestricted(), rel) == store::VaultZone::Reserved) return false;
  auto path = store::resolve_in_root(store_.root(), rel);
  if (!path) return false;
  // Only a regular file, opened from the root's handle with no link followed.
  auto bytes = platform::files::read_file_bytes(*path);
  // The UTF-8 test comes first because the secret scan expects valid text. A board that is not
  // UTF-8 is hidden.
  return bytes && base::is_valid_utf8(*bytes) && !store::secret::contains_secret_shape_of_valid(*bytes);
}

bool AgentVisibility::in_app_zone(std::string_view id) const { return store_.is_app_zone_item(id); }

bool item_visible_to_agents(OpenRoot& root, std::string_view reference, const HeadlessEnvironment& env) {
  // A colon has this meaning in the default root alone; in a connected root the reference is
  // tested there exactly as given.
  if (root.is_default() && reference.find(':') != std::string_view::npos) {
    auto resolved = resolve_item(reference, std::nullopt, env);
    if (!resolved) return false;
    // Resolved once only: an id that lands in the default root again is
    // tested there as it came back, even when it still holds a ":".
    if (resolved->root.is_default()) return visible_in_root(root.store, resolved->id);
    return visible_in_root(resolved->root.store, resolved->id);
  }
  return visible_in_root(root.store, reference);
}

std::vector<store::ReferenceNode> filter_tree_for_agents(OpenRoot& root, const std::vector<store::ReferenceNode>& tree,
                                                  const HeadlessEnvironment& env) {
  std::vector<store::ReferenceNode> out;
  out.reserve(tree.size());
  for (const auto& node : tree) {
    if (const auto* folder = std::get_if<store::ReferenceFolder>(&node.value)) {
      // A folder is rebuilt around its filtered children, so the caller's tree is left unchanged.
      out.push_back(store::ReferenceNode::folder(folder->folder, filter_tree_for_agents(root, folder->children, env)));
    } else if (const auto& leaf = std::get<store::ReferenceLeaf>(node.value);
               item_visible_to_agents(root, leaf.note, env)) {
      out.push_back(node);
    }
  }
  return out;
}

}  // namespace workspace
