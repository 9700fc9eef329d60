/*
 * Builds the request for a Brave web search and turns the answer into the program's own search
 * results. Reading goes in stages: the HTTP status is judged first, then the whole body is checked
 * for its shape, and only then are the single results cleaned and counted against the limit. A
 * wrong shape anywhere in the parts it reads rejects the complete answer, whereas a result that
 * fails cleaning is merely dropped. Nothing here sends the request; the caller passes the response
 * in.
 */
#include "web/brave.h"

#include <string>

#include "base/strict_json.h"
#include "web/search_text.h"

namespace web::search {
namespace {

struct BraveResult {
  std::string title;
  std::string url;
  std::string description;
};

// The payload's results, or nothing when it is not of the expected shape.
std::optional<std::vector<BraveResult>> read_payload(std::string_view body) {
  auto json = base::parse_strict(body);
  if (!json || !json->is_object()) return std::nullopt;
  auto type = json->find("type");
  // The type test comes before get_ref, so the comparison only ever sees a string.
  if (type == json->end() || !type->is_string() || type->get_ref<const std::string&>() != "search") {
    return std::nullopt;
  }
  std::vector<BraveResult> out;
  auto web = json->find("web");
  // A missing or null "web" means the search found no web pages: the empty list is a valid answer,
  // distinct from nullopt, which the caller reports as Malformed.
  if (web == json->end() || web->is_null()) return out;
  if (!web->is_object()) return std::nullopt;
  auto results = web->find("results");
  if (results == web->end() || !results->is_array()) return std::nullopt;
  for (const auto& item : *results) {
    if (!item.is_object()) return std::nullopt;
    BraveResult one;
    // Pairs each JSON key with the member it fills, so the three required strings share one check.
    // The pointers refer to the local result of this round, which is moved into the list only once
    // all three are set.
    for (auto [key, field] : {std::pair{"title", &one.title}, std::pair{"url", &one.url},
                              std::pair{"description", &one.description}}) {
      auto value = item.find(key);
      if (value == item.end() || !value->is_string()) return std::nullopt;
      *field = value->get<std::string>();
    }
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace

// The count parameter asks the service for at most this many results, but read_brave_response
// applies the limit again itself, so a longer answer is still cut. The designated initialisers
// must follow the member order of SearchRequest.
SearchRequest build_brave_request(std::string_view query, std::size_t limit, std::string_view key) {
  return SearchRequest{.endpoint = std::string(kBraveEndpoint),
                       .query = {{"q", std::string(query)},
                                 {"count", std::to_string(limit)},
                                 {"result_filter", "web"},
                                 {"text_decorations", "false"}},
                       .headers = {{"Accept", "application/json"}, {"X-Subscription-Token", std::string(key)}}};
}

std::expected<std::vector<SearchResult>, SearchError> read_brave_response(const SearchResponse& response,
                                                                          std::size_t limit) {
  constexpr SearchProvider brave = SearchProvider::brave;
  // Statuses with a meaning of their own come before the general test for 200, which would
  // otherwise report them as UpstreamHttp.
  if (response.status == 401 || response.status == 403) {
    return std::unexpected(SearchError{SearchErrorKind::Unauthorized, brave});
  }
  if (response.status == 429) return std::unexpected(SearchError{SearchErrorKind::RateLimited, brave});
  if (response.status != 200) {
    // The status travels with the error, so a 503 can be told from a 500.
    return std::unexpected(SearchError{SearchErrorKind::UpstreamHttp, brave, response.status});
  }
  auto payload = read_payload(response.body);
  if (!payload) return std::unexpected(SearchError{SearchErrorKind::Malformed, brave});
  std::vector<SearchResult> kept;
  for (const BraveResult& one : *payload) {
    // Counts the results kept, not those looked at. With a limit of 2 and three results of which
    // the first fails cleaning, the second and third are returned.
    if (kept.size() >= limit) break;
    if (auto result = clean_result(brave, one.title, one.url, one.description)) kept.push_back(std::move(*result));
  }
  // An answer that had results but yielded none is an error, while an answer with no results at
  // all returns an empty list.
  if (!payload->empty() && kept.empty()) return std::unexpected(SearchError{SearchErrorKind::Malformed, brave});
  return kept;
}

}  // namespace web::search
