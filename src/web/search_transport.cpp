/*
 * Turns a SearchRequest into one HTTP exchange and sorts the outcome into a response or one of
 * three transport errors. The query is form-encoded into the address, the request is fenced to
 * `reach_`, and the body is checked for size and encoding before it is handed on. The exchange is
 * held by pointer and must outlive the transport.
 */
#include "web/search_transport.h"

#include "base/unicode.h"
#include "web/fetch_client.h"

namespace web::search {
namespace {

void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The unsigned type keeps `c >> 4` within 0 to 15, a valid index into kHex; a negative char
  // would not be. "é" is two bytes and becomes "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

bool speaks_of_timeout(const std::string& text) {
  std::string lower = base::ascii_lower(text);
  return lower.find("timed out") != std::string::npos || lower.find("timeout") != std::string::npos;
}

}  // namespace

std::string url_with_query(const SearchRequest& request) {
  std::string url = request.endpoint;
  // An endpoint that already has a "?" is continued with "&".
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : request.query) {
    url += separator;
    separator = '&';
    append_form_encoded(url, name);
    url += '=';
    append_form_encoded(url, value);
  }
  return url;
}

HttpSearchTransport::HttpSearchTransport()
    : HttpSearchTransport(platform::system_http_exchange(), web::public_internet()) {}

HttpSearchTransport::HttpSearchTransport(platform::HttpExchange& exchange, web::Reach reach)
    : exchange_(&exchange), reach_(std::move(reach)) {}

std::expected<SearchResponse, TransportError> HttpSearchTransport::get(const SearchRequest& request) {
  platform::HttpExchangeRequest http;
  http.url = url_with_query(request);
  http.headers.emplace_back("User-Agent", std::string(web::kBrowserUserAgent));
  for (const auto& header : request.headers) http.headers.push_back(header);
  http.timeout = kSearchTimeout;
  // The extra byte tells a body of exactly the limit, which is accepted, from a longer one.
  http.max_body_bytes = kMaxSearchBodyBytes + 1;
  web::fence_request(http, reach_);
  auto got = exchange_->send(http);
  if (!got) {
    if (got.error().timed_out || speaks_of_timeout(got.error().text)) return std::unexpected(TransportError::Timeout);
    return std::unexpected(TransportError::Unreachable);
  }
  // Headers may have arrived before the body failed, so a received response is tested separately
  // from a failed send.
  if (got->body_error) {
    return std::unexpected(got->body_timed_out ? TransportError::Timeout : TransportError::Unreachable);
  }
  if (got->body_cut || got->body.size() > kMaxSearchBodyBytes) return std::unexpected(TransportError::TooLarge);
  // The parsers' text helpers require valid UTF-8, so other bodies stop here.
  if (!base::is_valid_utf8(got->body)) return std::unexpected(TransportError::Unreachable);
  return SearchResponse{static_cast<std::uint16_t>(got->status), std::move(got->body)};
}

}  // namespace web::search
