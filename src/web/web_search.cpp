/*
 * Runs one search from raw query to result list. web_search_with trims and checks the query, fixes
 * the result count and picks a provider path; each path builds a request, sends it through the
 * transport and parses the reply. Inside, failures travel as SearchError values and become a
 * sentence only at the end, which lets the DuckDuckGo path decide by error kind whether to try
 * again.
 */
#include "web/web_search.h"

#include "base/unicode.h"
#include "platform/keyring_secrets.h"
#include "store/secret_remote.h"
#include "web/brave.h"
#include "web/duckduckgo.h"

namespace web::search {
namespace {

using Found = std::expected<std::vector<SearchResult>, SearchError>;

// The key is read anew for each search, and one made only of whitespace counts as missing, so no
// request is sent with it.
Found search_brave(SearchTransport& transport, platform::SecretStore& keys, std::string_view query,
                   std::size_t limit) {
  auto key = platform::keyring::get(platform::keyring::kBraveSearchApiKey, keys);
  if (!key || base::trim(*key).empty()) {
    return std::unexpected(SearchError{SearchErrorKind::KeyMissing, SearchProvider::brave});
  }
  auto response = transport.get(build_brave_request(query, limit, base::trim(*key)));
  if (!response) return std::unexpected(from_transport(response.error(), SearchProvider::brave));
  return read_brave_response(*response, limit);
}

// One exchange. The layout selects both the request and the parser, so the two must be given the
// same value.
Found ask_duckduckgo(SearchTransport& transport, DuckDuckGoLayout layout, std::string_view query) {
  auto response = transport.get(build_duckduckgo_request(layout, query));
  if (!response) return std::unexpected(from_transport(response.error(), SearchProvider::duckduckgo));
  return parse_duckduckgo_page(layout, *response);
}

Found search_duckduckgo(SearchTransport& transport, std::string_view query, std::size_t limit) {
  Found found = ask_duckduckgo(transport, DuckDuckGoLayout::lite, query);
  // Other failures, such as a timeout or a bot challenge, return at once. After a second attempt
  // its outcome replaces the first, error included.
  if (!found && found.error().kind == SearchErrorKind::Unreadable) {
    found = ask_duckduckgo(transport, DuckDuckGoLayout::html, query);
  }
  // The DuckDuckGo request and parser take no limit, so the list is shortened here.
  if (found && found->size() > limit) found->resize(limit);
  return found;
}

}  // namespace

std::size_t result_limit(std::optional<std::uint64_t> limit) {
  if (!limit) return 5;
  if (*limit == 0) return 1;
  return *limit > 10 ? 10 : static_cast<std::size_t>(*limit);
}

base::Result<std::vector<SearchResult>> web_search_blocking(SearchProvider provider, std::string_view query,
                                                           std::optional<std::uint64_t> limit) {
  HttpSearchTransport transport;
  return web_search_with(transport, platform::system_secret_store(), provider, query, limit);
}

base::Result<std::vector<SearchResult>> web_search_with(SearchTransport& transport, platform::SecretStore& keys,
                                                       SearchProvider provider, std::string_view query,
                                                       std::optional<std::uint64_t> limit) {
  std::string_view trimmed = base::trim(query);
  if (trimmed.empty()) return std::vector<SearchResult>{};
  // Counts characters, not bytes: 512 two-byte letters are 1024 bytes and still pass.
  if (base::code_point_count(trimmed) > kMaxQueryChars) return base::fail(std::string(kQueryTooLong));
  if (store::secret::blocked_for_remote(trimmed)) return base::fail(std::string(kPrivateQuery));
  std::size_t wanted = result_limit(limit);
  Found found = provider == SearchProvider::brave ? search_brave(transport, keys, trimmed, wanted)
                                                  : search_duckduckgo(transport, trimmed, wanted);
  if (!found) return base::fail(sentence(found.error()));
  return std::move(*found);
}

}  // namespace web::search
