// The read verbs of the command line on the vault: notes list, search and
// read, folders list, boards list.
#include <algorithm>

#include "workspace/agent_reads.h"
#include "base/json.h"
#include "workspace/cli_operations.h"

namespace workspace::cli_ops {

Reply notes_list(const HeadlessRoot& entry, std::size_t limit) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto listing = list_items(*root, limit);
  if (!listing) return base::fail(listing.error());
  return to_json(*listing);
}

Reply notes_search(const HeadlessRoot& entry, const std::string& query, std::size_t limit) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto hits = search_notes(*root, query, limit);
  if (!hits) return base::fail(hits.error());
  return to_json(*hits);
}

Reply notes_read(const RootId& root_id, const std::string& id) {
  auto item = resolve_item(id, root_id, HeadlessEnvironment::from_process());
  if (!item) return base::fail(item.error());
  auto document = note_metrics(item->root, item->id);
  if (!document) return base::fail(document.error());
  return to_json(*document);
}

// The listing with limit 1: every visible folder, whatever the items.
Reply folders_list(const HeadlessRoot& entry) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto listing = list_items(*root, 1);
  if (!listing) return base::fail(listing.error());
  return to_json(listing->folders);
}

// The limit bounds the listing the boards are taken from.
Reply boards_list(const HeadlessRoot& entry, std::size_t limit) {
  auto root = open_root_entry(entry);
  if (!root) return base::fail(root.error());
  auto listing = list_items(*root, limit);
  if (!listing) return base::fail(listing.error());
  std::erase_if(listing->notes, [](const NoteMetaRecord& item) { return item.kind != store::EntryKind::Board; });
  return to_json(listing->notes);
}

}  // namespace workspace::cli_ops
