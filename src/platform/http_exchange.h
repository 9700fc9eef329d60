#pragma once
// One HTTP(S) request and its response, for callers that decide themselves
// where a request may go: no redirect is followed (a 3xx comes back as a
// response), every status comes back, no proxy from the environment is used,
// no cookies or credentials are sent and no compressed body is asked for.
// TLS certificates and host names are verified against the system's trust
// roots.
//
// Where the connection goes is the caller's: before connecting, `resolve`
// names the addresses of the URL's host (the transfer is pinned to exactly
// those, so a second lookup cannot answer differently), and `may_connect` is
// asked for every address right before its socket is opened — also for a
// host written as an address literal. A refusal by either ends the request
// with the caller's own sentence.
#include <chrono>
#include <cstddef>
#include <expected>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/ip_address.h"

namespace platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpExchangeRequest {
  // An absolute http or https URL; other schemes fail.
  std::string url;
  // Sent in this order. "User-Agent" here replaces the client's default.
  HeaderList headers;
  // The whole request, connection and body included.
  std::chrono::milliseconds timeout{10000};
  // The body is read up to this many bytes; the rest is not read and the
  // response says so (`body_cut`), without a failure.
  std::size_t max_body_bytes = 1 << 20;
  // The addresses for (host, port) of a host name, or the caller's sentence.
  // Not called for an address literal. Required.
  std::function<base::Result<std::vector<IpAddress>>(std::string_view host, std::uint16_t port)> resolve;
  // Whether a socket may be opened to this address; a refusal's sentence is
  // `refused_text(address)`. Required.
  std::function<bool(const IpAddress&)> may_connect;
  std::function<std::string(const IpAddress&)> refused_text;
};

struct HttpExchangeResponse {
  int status = 0;
  // Of the final response, in arrival order, names as sent.
  HeaderList headers;
  std::string body;
  bool body_cut = false;
  // The body could not be read to its end (the part before stays in `body`).
  std::optional<std::string> body_error;
  bool body_timed_out = false;

  // The first header of that name, compared without regard to ASCII case.
  const std::string* header(std::string_view name) const;
};

struct HttpExchangeFailure {
  // The request's time ran out before a response arrived.
  bool timed_out = false;
  // The caller's resolve or may_connect refused.
  bool refused = false;
  // The caller's refusal sentence, or the transfer's own words.
  std::string text;
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  virtual std::expected<HttpExchangeResponse, HttpExchangeFailure> send(const HttpExchangeRequest& request) = 0;
};

// libcurl. Thread-safe: every call has its own transfer and connection.
HttpExchange& system_http_exchange();

}  // namespace platform
