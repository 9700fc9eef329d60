/*
 * Decides zones and disk paths from the path text alone, without touching the file system, through
 * one prefix test that respects folder boundaries.
 */
#include "store/vault_zones.h"

namespace store {
namespace {

// `rel` is `name` itself or lies below it.
bool is_or_below(std::string_view rel, std::string_view name) {
  // "wikipedia/a.md" is not below "wiki": its character at index 4 is 'p', not a slash. Equal
  // sizes are tested first, so the index stays in range.
  return rel.starts_with(name) && (rel.size() == name.size() || rel[name.size()] == '/');
}

}  // namespace

bool in_lifecycle_sink(std::string_view rel) {
  for (std::string_view sink : {"Trash", "trash", "Archive", "archive"}) {
    if (is_or_below(rel, sink)) return true;
  }
  return false;
}

VaultZone classify_vault_path(bool unrestricted, std::string_view rel) {
  if (unrestricted) return VaultZone::Library;
  while (rel.starts_with('/')) rel.remove_prefix(1);
  // The order matters: storage/excalidraw is Library although it lies in storage.
  if (rel == "Welcome to Velkin.md" || is_or_below(rel, "wiki") || is_or_below(rel, "chats") ||
      in_lifecycle_sink(rel) || is_or_below(rel, kContractBoards)) {
    return VaultZone::Library;
  }
  if (is_or_below(rel, kContractStorage)) return VaultZone::Storage;
  if (is_or_below(rel, "identity") || is_or_below(rel, "personality") || is_or_below(rel, "history") ||
      rel == "inbox.md" || rel == "MAP.md") {
    return VaultZone::Reserved;
  }
  // An empty path also ends here.
  return VaultZone::Other;
}

std::string lane_disk_path(bool unrestricted, std::string_view rel) {
  if (!unrestricted) {
    for (auto [shown, disk] :
         {std::pair<std::string_view, std::string_view>{"Archive", "archive"}, {"Trash", "trash"}}) {
      // The tail keeps its slash: "Archive/a.md" gives "archive" plus "/a.md", while bare
      // "Archive" adds an empty tail.
      if (is_or_below(rel, shown)) return std::string(disk) + std::string(rel.substr(shown.size()));
    }
  }
  return std::string(rel);
}

}  // namespace store
