#pragma once
// The read-only operations of the agent interface on one open root: the
// listing of items and folders, full-text search, and the read of one note
// with its document statistics. What an agent may not see is left out
// silently; a note named directly is refused with the reader's sentence.
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "workspace/agent_roots.h"
#include "workspace/records.h"

namespace workspace {

inline constexpr std::size_t kMaxListedItems = 500;
inline constexpr std::size_t kMaxSearchHits = 100;

// The visible items in the store's order, cut to min(limit, 500), and every
// visible folder (never cut), ids qualified for the root.
base::Result<NoteListing> list_items(OpenRoot& root, std::size_t limit);

// The hits of the store's search for 4 × limit candidates (reference notes
// left out) whose note a remote reader may read, in ranking order, cut to
// min(limit, 100), id and folder id qualified for the root.
base::Result<std::vector<SearchHitRecord>> search_notes(OpenRoot& root, std::string_view query, std::size_t limit);

// One note as an agent reads it: the store's record (ids qualified), the
// revision of the bytes read, the deep link (default root only) and the
// statistics of the body.
base::Result<NoteDocument> note_metrics(OpenRoot& root, std::string_view reference);

}  // namespace workspace
