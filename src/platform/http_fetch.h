#pragma once
// Fetching one resource over HTTP(S) into memory, with progress, for the
// updater's manifest and download. Only http and https are spoken; a
// redirect is followed (at most five) only to https. A response with a status
// outside 200-299 is a failure. Callers decide which addresses they allow.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

struct FetchOptions {
  // A body beyond this many bytes ends the fetch with a failure.
  std::size_t max_bytes = 1 << 20;
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves nothing for this long is abandoned.
  std::chrono::seconds stall_timeout{60};
  // The Accept header; none when empty.
  std::string accept;
};

// Called on the fetching thread while a successful response arrives: once
// when its body starts, with the announced length when there is one, then
// after every received chunk with that chunk's length.
struct FetchProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t chunk_length)> on_chunk;
};

class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;
  // The body. Failures are bare causes that callers put in their own
  // sentence: "HTTP {status}", "the response is larger than {} bytes", or
  // the transfer's error text.
  virtual base::Result<std::string> get(std::string_view url, const FetchOptions& options,
                                        const FetchProgress& progress = {}) = 0;
};

// libcurl, sending "User-Agent: velkin/<version>". Thread-safe: every call
// has its own transfer.
HttpFetcher& system_http_fetcher();

}  // namespace platform
