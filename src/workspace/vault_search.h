#pragma once
// Full-text search of one open root, for the agent interface: the vault's
// index in .velkin/search is brought up to date with the walked notes and
// asked for candidates, and every hit is decided by the exact matcher; a
// query without letters or digits, a root without an index, or any index
// failure scans the cached notes instead. Kept behind this one function so
// the store's own search can take its place.
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/corpus_store.h"
#include "store/search_match.h"

namespace workspace {

// At most `limit` hits, best first (search_match::sort_hits). Reference notes
// of a contract vault only with `include_reference`. The walk's failure is
// the only error.
base::Result<std::vector<search_match::SearchHit>> search_vault(corpus::CorpusStore& store, std::string_view query,
                                                               std::size_t limit, bool include_reference);

}  // namespace workspace
