#pragma once
// How a search provider's request is sent: an interface, so that the
// provider logic runs against a substitute in tests, and its HTTP form.
//
// HttpSearchTransport::get: "GET" to the endpoint with the query parameters
// appended (form encoding), "User-Agent" (the browser string of
// fetch_client.h) and then the request's headers in order; 10 seconds for the
// whole request; no redirect followed (a 3xx is a response like any other);
// only the public internet reachable (web/reach.h). Every response comes
// back whatever its status. Failures: Timeout (the time ran out, or the
// client's words speak of a timeout), Unreachable (any other failure before
// or while reading, or a body that is not UTF-8), TooLarge (a body above
// 1,000,000 bytes; at most one byte more is read). Nothing is shared between
// two calls.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include "platform/http_exchange.h"
#include "web/reach.h"
#include "web/search_types.h"

namespace web::search {

inline constexpr std::chrono::seconds kSearchTimeout{10};
inline constexpr std::size_t kMaxSearchBodyBytes = 1'000'000;

class SearchTransport {
 public:
  virtual ~SearchTransport() = default;
  virtual std::expected<SearchResponse, TransportError> get(const SearchRequest& request) = 0;
};

// The endpoint with `query` appended as "?k=v&k=v" in form encoding.
std::string url_with_query(const SearchRequest& request);

class HttpSearchTransport final : public SearchTransport {
 public:
  HttpSearchTransport();
  // Tests' transports, with their own reach.
  HttpSearchTransport(platform::HttpExchange& exchange, web::Reach reach);

  std::expected<SearchResponse, TransportError> get(const SearchRequest& request) override;

 private:
  platform::HttpExchange* exchange_;
  web::Reach reach_;
};

}  // namespace web::search
