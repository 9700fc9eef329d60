#include "vault/open_store.h"

#include "platform/beneath.h"
#include "platform/path_ops.h"
#include "vault/contract_version.h"
#include "vault/folder_detection.h"
#include "vault/vault_marker.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// A tavrin.json of any kind at the root (a link counts, even a dangling
// one), a valid marker left in .velkin, or a marker that can be restored.
bool holds_marker_traces(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = platform::files::absolute(root, ec);
  if (ec) return false;
  // A folder that cannot be opened holds nothing yet (it may not exist).
  auto handle = platform::files::RootDir::open(absolute);
  if (!handle) return false;
  if (auto marker = platform::files::BeneathPath(*handle).child("tavrin.json");
      marker && platform::files::stat_at(*marker))
    return true;
  if (vault::inspect::is_tavrin_marker_file(absolute / ".velkin" / "tavrin.json")) return true;
  return vault::inspect::has_tavrin_marker(absolute);
}

}  // namespace

store::RootProfile root_profile(const fs::path& root, bool read_only) {
  store::RootProfile profile{.read_only = read_only};
  if (vault::inspect::is_tavrin_vault(root)) {
    profile.contract = true;
    profile.out_of_range = !vault::contract_supported(vault::detect_folder(root).contract);
  } else if (!read_only) {
    profile.marker_traces = holds_marker_traces(root);
  }
  return profile;
}

base::Result<store::CorpusStore> open_store(const fs::path& root, bool read_only, base::Clock& clock) {
  if (!read_only) vault::inspect::heal_tavrin_marker(root);
  return store::CorpusStore::open(root, root_profile(root, read_only), clock);
}

}  // namespace vault
