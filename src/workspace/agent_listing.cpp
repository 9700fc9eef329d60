// Listing and search as agents see them.
#include <algorithm>
#include <limits>

#include "workspace/agent_reads.h"
#include "workspace/agent_visibility.h"

namespace workspace {
namespace {

// The store's own bound for a candidate count it passes to the index.
constexpr std::size_t kMaxCandidates = std::numeric_limits<std::uint32_t>::max();

// The comparison divides instead of multiplying, so it cannot overflow itself: 10 gives 40, and a
// limit above a quarter of the maximum gives the maximum instead of wrapping to a small number.
std::size_t saturating_times_four(std::size_t limit) {
  return limit > std::numeric_limits<std::size_t>::max() / 4 ? std::numeric_limits<std::size_t>::max() : limit * 4;
}

}  // namespace

// Filters the store's listing in its own order. The limit counts visible notes, boards and files
// together, so hidden items use up none of it.
base::Result<NoteListing> list_items(OpenRoot& root, std::size_t limit) {
  auto listing = root.store.list();
  if (!listing) return base::fail(listing.error());
  AgentVisibility visible(root.store);
  const std::size_t cut = std::min(limit, kMaxListedItems);

  // The records are read in place; only those listed are built.
  const store::WalkNotes& items = listing->items();
  NoteListing out;
  for (std::size_t i = 0; i < items.count(); ++i) {
    // Past the cut nothing more can be listed, so nothing more is read.
    if (out.notes.size() >= cut) break;
    const store::WalkNotes::Item& item = items.item(i);
    // Stays false for a kind the switch does not handle, so such an item is left out.
    bool keep = false;
    switch (item.kind) {
      case store::EntryKind::Note:
        // The walk and the index must belong together: i names the same record in items and in the
        // walk. Boards and files are tested by id instead.
        keep = visible.walked_note(*listing->walk(), i);
        break;
      case store::EntryKind::Board:
        keep = visible.board(item.id);
        break;
      case store::EntryKind::File:
        keep = visible.in_app_zone(item.id);
        break;
    }
    if (keep) out.notes.push_back(qualify_for_root(root, items.meta(i)));
  }
  // Folders are filtered by zone but not counted against the limit, so they are all considered
  // even when the item loop stopped early.
  for (const auto& folder : listing->folders()) {
    if (visible.in_app_zone(folder.id)) out.folders.push_back(qualify_folder_for_root(root, folder));
  }
  return out;
}

// Hidden notes are dropped only after the index has answered, so four times the limit is requested
// as a reserve. With limit 10 there are 40 candidates; if 35 are hidden, 5 are returned, and no
// second search follows.
base::Result<std::vector<SearchHitRecord>> search_notes(OpenRoot& root, std::string_view query, std::size_t limit) {
  std::size_t candidates = std::min(saturating_times_four(limit), kMaxCandidates);
  auto hits = root.store.search(query, candidates, false);
  if (!hits) return base::fail(hits.error());
  AgentVisibility visible(root.store);
  const std::size_t cut = std::min(limit, kMaxSearchHits);

  std::vector<SearchHitRecord> out;
  for (auto& hit : *hits) {
    if (out.size() >= cut) break;
    // Visibility is tested on the store's local id, before the record gets its root prefix.
    if (!visible.note(hit.id)) continue;
    // The ids are built from the hit while its text fields are moved out, so the hit must not be
    // used for those afterwards.
    SearchHitRecord record{.id = qualify_id_for_root(root, hit.id),
                           .title = std::move(hit.title),
                           .folder_id = qualify_id_for_root(root, hit.folder_id),
                           .kind = std::move(hit.kind),
                           .rank = hit.rank,
                           .snippet = std::move(hit.snippet),
                           .match_start = hit.match_start,
                           .match_len = hit.match_len,
                           .spans = {},
                           .updated_at = hit.updated_at};
    record.spans.reserve(hit.spans.size());
    for (const auto& span : hit.spans) record.spans.emplace_back(span.start, span.len);
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace workspace
