/*
 * Builds a callable that finds the open root at a folder by canonical path, so a link or a
 * relative spelling still matches.
 */
#include "vault/open_root_lookup.h"

#include <system_error>

#include "platform/path_ops.h"

namespace vault {
namespace fs = std::filesystem;

OpenRootLookup open_root_lookup(store::CorpusState& state) {
  return [&state](const fs::path& folder) -> base::Result<std::shared_ptr<store::SuppressSet>> {
    std::error_code ec;
    fs::path wanted = platform::files::canonical(folder, ec);
    // A folder that cannot be canonicalised, such as a missing one, gets the no-match answer
    // without taking the lock.
    if (ec) return std::shared_ptr<store::SuppressSet>();
    auto guard = state.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    for (const auto& [id, store] : (*guard)->roots) {
      fs::path root = platform::files::canonical(store.root(), ec);
      if (ec) continue;
      if (root == wanted) return store.suppress();
    }
    return std::shared_ptr<store::SuppressSet>();
  };
}

}  // namespace vault
