// notes query: the query language over one root.
#include "workspace/agent_roots.h"
#include "base/json.h"
#include "workspace/cli_operations.h"
#include "workspace/cli_resolve.h"
#include "workspace/query_notes.h"
#include "workspace/records.h"

namespace workspace::cli_ops {

// The arguments swap places: resolve_item takes the reference first, then the root. The
// environment is taken anew on every call.
base::Result<ResolvedItem> resolve_for_cli(const std::optional<std::string>& root, const std::string& reference) {
  return resolve_item(reference, root, HeadlessEnvironment::from_process());
}

// The root is opened first, so its failure hides any error in the expression.
Reply notes_query(const HeadlessRoot& root, const std::string& expression, std::size_t limit) {
  auto open = open_root_entry(root);
  if (!open) return base::fail(open.error());
  auto result = query_notes(*open, expression, limit);
  if (!result) return base::fail(result.error());
  return to_json(*result);
}

}  // namespace workspace::cli_ops
