/*
 * Turns the ordered hits into a JSON array, keeping their order; the text form is the compacted
 * value form, so both replies share one layout.
 */
#include "search/search_results.h"

#include "base/json.h"

namespace search {

std::string serialize_search_results(std::vector<search::SearchHit> hits) {
  // Note texts are not guaranteed to be valid UTF-8; replace rather than fail.
  return base::compact(search_results_json(std::move(hits)));
}

// Takes the hits by value so that their strings can be moved into the items instead of copied.
base::OrderedJson search_results_json(std::vector<search::SearchHit> hits) {
  base::OrderedJson out = base::OrderedJson::array();
  for (search::SearchHit& hit : hits) {
    base::OrderedJson spans = base::OrderedJson::array();
    // Two numbers in braces append one inner array, so a span 61 of length 5 becomes [61,5].
    for (const search::Span& span : hit.spans) spans.push_back({span.start, span.len});
    base::OrderedJson item;
    item["id"] = std::move(hit.id);
    item["title"] = std::move(hit.title);
    item["folderId"] = std::move(hit.folder_id);
    item["kind"] = std::move(hit.kind);
    item["rank"] = static_cast<unsigned>(hit.rank);
    item["snippet"] = std::move(hit.snippet);
    item["matchStart"] = hit.match_start;
    item["matchLen"] = hit.match_len;
    item["spans"] = std::move(spans);
    item["updatedAt"] = hit.updated_at;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace search
