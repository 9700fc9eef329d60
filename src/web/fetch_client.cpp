/*
 * Sends one page request through the exchange with fixed headers and limits. The exchange is held
 * by pointer and must outlive the client.
 */
#include "web/fetch_client.h"

namespace web {

FetchClient::FetchClient() : FetchClient(platform::system_http_exchange(), public_internet()) {}

FetchClient::FetchClient(platform::HttpExchange& exchange, Reach reach)
    : exchange_(&exchange), reach_(std::move(reach)) {}

std::expected<platform::HttpExchangeResponse, platform::HttpExchangeFailure> FetchClient::get(
    const platform::Url& url) const {
  platform::HttpExchangeRequest request;
  request.url = url.text;
  request.headers = {{"User-Agent", std::string(kBrowserUserAgent)},
                     {"Accept-Language", std::string(kAcceptLanguage)}};
  request.timeout = kFetchTimeout;
  request.max_body_bytes = kMaxPageBytes;
  // Must come before send: it installs the resolver and the address check that keep the connection
  // within `reach_`.
  fence_request(request, reach_);
  return exchange_->send(request);
}

const FetchClient& fetch_client() {
  static const FetchClient client;
  return client;
}

}  // namespace web
