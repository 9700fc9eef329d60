#pragma once
// A short list of web results for the chat: the body of the `web_search`
// command. The query is checked before it leaves the machine (length, and
// store::secret::blocked_for_remote), every request is bounded in time and size and
// fenced to the public internet, and every failure is one sentence that
// names the provider and says what to do (search_types.h). Blocking: run it
// on the blocking pool.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/secret_store.h"
#include "web/search_transport.h"
#include "web/search_types.h"

namespace web::search {

inline constexpr std::size_t kMaxQueryChars = 512;
inline constexpr std::string_view kQueryTooLong = "blocked: that search query is far too long to be a search query.";
inline constexpr std::string_view kPrivateQuery =
    "blocked: that query carries private content — not sending it to the web.";
// The command's reply when its worker ends abnormally.
inline constexpr std::string_view kSearchWorkerFailed = "web search worker failed safely; try again.";

// 5 when absent, 0 counts as 1, above 10 as 10.
std::size_t result_limit(std::optional<std::uint64_t> limit);

// The results, at most the limit. An empty query (after trimming) is an
// empty list at once: nothing is sent and no key is read. Then a query of
// more than 512 characters is kQueryTooLong and one that must not leave the
// machine kPrivateQuery. Brave reads the key "brave-search-api-key" from
// `keys` (KeyMissing when there is none) and sends one request; DuckDuckGo
// asks the lite page and, only when that page cannot be read (Unreadable),
// the HTML page once.
base::Result<std::vector<SearchResult>> web_search_blocking(SearchProvider provider, std::string_view query,
                                                           std::optional<std::uint64_t> limit);
base::Result<std::vector<SearchResult>> web_search_with(SearchTransport& transport, platform::SecretStore& keys,
                                                       SearchProvider provider, std::string_view query,
                                                       std::optional<std::uint64_t> limit);

}  // namespace web::search
