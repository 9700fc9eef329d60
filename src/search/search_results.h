#pragma once
// The JSON form of a search answer, as the search commands reply it.
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "search/search_match.h"

namespace search {

// A compact JSON array, one object per hit with the keys id, title,
// folderId, kind, rank, snippet, matchStart, matchLen, spans ([[start,len],…])
// and updatedAt, in this order; "[]" for no hits. The list is consumed.
std::string serialize_search_results(std::vector<search::SearchHit> hits);
// The same array as a JSON value, for a command's reply.
base::OrderedJson search_results_json(std::vector<search::SearchHit> hits);

}  // namespace search
