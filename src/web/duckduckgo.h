#pragma once
// DuckDuckGo's free result pages, read as the browser would get them: the
// lite page first and, when it cannot be read, the HTML page. Pure.
#include <expected>
#include <string_view>
#include <vector>

#include "web/search_types.h"

namespace web::search {

enum class DuckDuckGoLayout { lite, html };

inline constexpr std::string_view kDuckDuckGoLiteEndpoint = "https://lite.duckduckgo.com/lite/";
inline constexpr std::string_view kDuckDuckGoHtmlEndpoint = "https://html.duckduckgo.com/html/";

// "GET" of the layout's endpoint with `q` = the query and
// "Accept-Language: en-US,en;q=0.9".
SearchRequest build_duckduckgo_request(DuckDuckGoLayout layout, std::string_view query);

// The results in page order (the caller applies the limit), in this order
// of tests: a challenge marker anywhere in the body ("anomaly-modal",
// "challenge-form", "verify you are human", "bots use duckduckgo",
// "captcha", in any case) is BotChallenge whatever the status; a status
// other than 200 is UpstreamHttp; then the results; none at all is an empty
// list when the page says so ("no-results" class, "no results found", "did
// not match any documents"), else Unreadable. An HTML-layout link through
// the provider's redirect page ("uddg=") gives its percent-decoded target.
std::expected<std::vector<SearchResult>, SearchError> parse_duckduckgo_page(DuckDuckGoLayout layout,
                                                                           const SearchResponse& response);

}  // namespace web::search
