#pragma once
// The Brave Search API's web search: the request and the reading of its
// JSON answer. Pure; the key is the caller's and appears nowhere but in the
// request's header.
#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "web/search_types.h"

namespace web::search {

inline constexpr std::string_view kBraveEndpoint = "https://api.search.brave.com/res/v1/web/search";

// Parameters q, count, result_filter=web, text_decorations=false; headers
// "Accept: application/json" and "X-Subscription-Token: {key}".
SearchRequest build_brave_request(std::string_view query, std::size_t limit, std::string_view key);

// The results of a response of any status: 401 and 403 are Unauthorized,
// 429 RateLimited, any other status but 200 UpstreamHttp. A 200 body must be
// {"type": "search", "web": {"results": [{"title", "url", "description"}…]}}
// (unknown keys ignored, "web" optional; a duplicate key, a value of
// another type or a missing field is Malformed). Results pass clean_result()
// in order until `limit` are kept; a response whose results all fail it is
// Malformed.
std::expected<std::vector<SearchResult>, SearchError> read_brave_response(const SearchResponse& response,
                                                                          std::size_t limit);

}  // namespace web::search
