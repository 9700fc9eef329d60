#pragma once
// The records of a web search: providers, results, the request and response
// one provider exchange consists of, and the failures with the sentence each
// one becomes. Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"

namespace web::search {

enum class SearchProvider { duckduckgo, brave };

// "duckduckgo" / "brave", as the command and the results name them.
std::string_view provider_id(SearchProvider provider);
// "DuckDuckGo" / "Brave Search API", as the sentences name them.
std::string_view provider_display_name(SearchProvider provider);

struct SearchResult {
  SearchProvider provider = SearchProvider::duckduckgo;
  // At most 300 characters, and "…" when cut.
  std::string title;
  // An http or https address of at most 2048 characters, as received.
  std::string url;
  // Possibly empty; at most 1200 characters, and "…" when cut.
  std::string snippet;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// {"provider", "title", "url", "snippet"} in that order.
base::OrderedJson to_json(const SearchResult& result);
base::OrderedJson to_json(const std::vector<SearchResult>& results);

struct SearchRequest {
  std::string endpoint;
  // Appended in order with form encoding (a space becomes "+").
  std::vector<std::pair<std::string, std::string>> query;
  // Sent in order after the User-Agent.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SearchResponse {
  std::uint16_t status = 0;
  std::string body;
};

enum class TransportError { Timeout, Unreachable, TooLarge };

enum class SearchErrorKind {
  KeyMissing,
  Unauthorized,
  RateLimited,
  Timeout,
  Unreachable,
  UpstreamHttp,
  BotChallenge,
  Unreadable,
  Malformed,
  TooLarge,
};

struct SearchError {
  SearchErrorKind kind;
  SearchProvider provider;
  // UpstreamHttp only.
  std::uint16_t status = 0;

  friend bool operator==(const SearchError&, const SearchError&) = default;
};

SearchError from_transport(TransportError error, SearchProvider provider);

// The user's sentence, naming the provider and what to do, e.g. "Brave
// Search API key missing. Add your key in Settings → Connections → Web
// research."
std::string sentence(const SearchError& error);

}  // namespace web::search
