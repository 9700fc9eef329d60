#pragma once
// One HTTP POST to a server on this machine, answered whole or read as it
// arrives, for the on-device model servers. What is sent stays on the
// machine: no redirect is followed (a 3xx comes back as its status), no proxy
// from the environment is used, and with `loopback_only` a socket is opened
// only to a loopback address, whatever a host name resolves to.
//
// Time limits: `timeout` bounds the whole exchange, whole or streamed, from
// the connection to the body's last byte: a server that keeps sending
// (keep-alive blank lines, say) without ever finishing is still given up at
// it. `idle_timeout` ends a streamed transfer that receives nothing for that
// long. The receiver of a streamed body may stop it sooner at will.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace platform {

struct HttpPostRequest {
  std::string url;  // http or https; other schemes fail
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{120'000};
  std::chrono::milliseconds idle_timeout{120'000};
  bool loopback_only = true;
  // A whole answer beyond this many bytes is a failure.
  std::size_t max_body_bytes = 16u << 20;
};

struct HttpPostResponse {
  int status = 0;
  std::string body;
};

// How a streamed response ended.
struct HttpStreamEnd {
  int status = 0;
  // The receiver asked to stop (its callback answered false, or `keep_going`
  // said no while the transfer waited).
  bool stopped = false;
  // The body broke off after the response head had arrived: the connection
  // dropped, nothing arrived for idle_timeout ("nothing arrived for {}"),
  // the whole exchange ran past timeout ("no complete reply within {}"), or
  // the transfer failed.
  std::optional<std::string> broken;
  // For a status outside 200-299: the start of the body (at most 4 KiB); the
  // receiver is not called for such a response.
  std::string error_body;
};

// Called with each piece of a 2xx body as it arrives; false stops the
// transfer.
using BodySink = std::function<bool(std::string_view bytes)>;
// Asked about once a second while the transfer runs, data or not; false
// stops it (a cancel that must not wait for the server's next byte).
using KeepGoing = std::function<bool()>;

class HttpPoster {
 public:
  virtual ~HttpPoster() = default;
  // The status and body, any status. Failures are bare causes that callers
  // put in their own sentence: the transfer's text, "the response is larger
  // than {} bytes", or the loopback refusal.
  virtual base::Result<HttpPostResponse> post(const HttpPostRequest& request) = 0;
  // The body handed to `sink` as it arrives. Fails (as post does) only when
  // no response head arrived; everything later is told in HttpStreamEnd.
  virtual base::Result<HttpStreamEnd> post_streamed(const HttpPostRequest& request, const BodySink& sink,
                                                    const KeepGoing& keep_going = {}) = 0;
};

inline constexpr std::string_view kNotLoopback = "the server's address is not on this machine";

// libcurl. Thread-safe: every call has its own transfer and connection.
HttpPoster& system_http_poster();

}  // namespace platform
