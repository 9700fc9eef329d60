#pragma once
// The HTTP client of web page fetches: one request per call, the fixed
// browser-like headers, 20 seconds per request, the first 2,000,000 bytes of
// a body, no redirect followed (the fetch follows them itself), and only the
// public internet reachable (reach.h). Thread-safe.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string_view>

#include "platform/http_exchange.h"
#include "platform/url.h"
#include "web/reach.h"

namespace web {

inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36";
inline constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
inline constexpr std::chrono::seconds kFetchTimeout{20};
inline constexpr std::size_t kMaxPageBytes = 2'000'000;

class FetchClient {
 public:
  // The program's client: the system's HTTP and public_internet().
  FetchClient();
  // Tests' clients, with their own reach (to let a loopback server through).
  FetchClient(platform::HttpExchange& exchange, Reach reach);

  // "GET" of `url` with "User-Agent" and "Accept-Language".
  std::expected<platform::HttpExchangeResponse, platform::HttpExchangeFailure> get(const platform::Url& url) const;

 private:
  platform::HttpExchange* exchange_;
  Reach reach_;
};

// The process's one client, made on first use.
const FetchClient& fetch_client();

}  // namespace web
