#pragma once
// Streaming one large resource over HTTP(S) to a consumer chunk by chunk,
// so that nothing holds the whole body in memory (downloads of program
// archives). TLS peers are always verified (certificate and host name); only
// http and https are spoken and a redirect is followed only to https. A
// response with a status outside 200-299 is a failure. Callers decide which
// addresses they allow and check what they received.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

struct DownloadOptions {
  // The whole request, body included, must end within this time.
  std::chrono::seconds total_timeout{2700};
  std::chrono::seconds connect_timeout{30};
  long max_redirects = 2;
  // The largest chunk handed to the consumer at once.
  std::size_t chunk_bytes = 1 << 20;
};

// Takes one chunk of the body; a failure stops the transfer at once.
using DownloadSink = std::function<base::Status(std::string_view chunk)>;

struct DownloadFailure {
  enum class Kind {
    request,      // no body came: no connection, "HTTP {status}", too many redirects …
    interrupted,  // the body had begun when the transfer broke off
    refused,      // the consumer stopped it; `cause` is the consumer's sentence
  };
  Kind kind = Kind::request;
  // The bare cause (the transfer's error text or the consumer's sentence).
  std::string cause;
};

class HttpDownloader {
 public:
  virtual ~HttpDownloader() = default;
  virtual std::expected<void, DownloadFailure> download(std::string_view url, const DownloadOptions& options,
                                                        const DownloadSink& sink) = 0;
};

// libcurl, sending "User-Agent: velkin/<version>". Thread-safe: every call
// has its own transfer.
HttpDownloader& system_http_downloader();

}  // namespace platform
