/*
 * Runs one libcurl transfer and hands its body to the caller's sink in bounded pieces. The body
 * callback and download() share a StreamedTransfer on the stack: the callback can only abort with
 * a write error, so it records there why it did. After the transfer those records are read before
 * libcurl's own code, which would otherwise hide the reason.
 */
#include "platform/http_download.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "platform/curl_easy.h"

namespace platform {
namespace {

struct StreamedTransfer {
  CURL* curl = nullptr;
  const DownloadSink* sink = nullptr;
  std::size_t chunk_bytes = 0;
  // Tells a transfer that broke off after body data came from one that failed before it.
  bool body_started = false;
  std::optional<long> bad_status;
  std::optional<std::string> refusal;
};

std::size_t on_streamed_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<StreamedTransfer*>(user);
  std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // The sink must not receive an error page, so a status outside 200-299 ends the transfer before
  // any piece is handed over.
  if (status < 200 || status >= 300) {
    t.bad_status = status;
    return CURL_WRITEFUNC_ERROR;
  }
  t.body_started = true;
  // With 2500 bytes and chunk_bytes 1000 the sink gets 1000, 1000 and 500.
  for (std::size_t at = 0; at < length; at += t.chunk_bytes) {
    std::string_view chunk(data + at, std::min(t.chunk_bytes, length - at));
    if (auto taken = (*t.sink)(chunk); !taken) {
      t.refusal = std::move(taken.error());
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return length;
}

class CurlDownloader final : public HttpDownloader {
 public:
  std::expected<void, DownloadFailure> download(std::string_view url, const DownloadOptions& options,
                                                const DownloadSink& sink) override {
    using Kind = DownloadFailure::Kind;
    curl_easy::Handle curl = curl_easy::new_handle();
    if (!curl) return std::unexpected(DownloadFailure{Kind::request, "the transfer could not be set up"});
    // At least 1, since a step of 0 would keep the callback's loop from advancing.
    StreamedTransfer t{
        .curl = curl.get(), .sink = &sink, .chunk_bytes = std::max<std::size_t>(options.chunk_bytes, 1)};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy::set_web_get(c, std::string(url), options.max_redirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_streamed_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(c);
    if (t.refusal) return std::unexpected(DownloadFailure{Kind::refused, std::move(*t.refusal)});
    if (t.bad_status) return std::unexpected(DownloadFailure{Kind::request, fmt::format("HTTP {}", *t.bad_status)});
    if (code != CURLE_OK) {
      return std::unexpected(
          DownloadFailure{t.body_started ? Kind::interrupted : Kind::request, curl_easy::failure_text(code, error)});
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // An error status with an empty body never reached on_streamed_body.
    if (status < 200 || status >= 300) {
      return std::unexpected(DownloadFailure{Kind::request, fmt::format("HTTP {}", status)});
    }
    return {};
  }
};

}  // namespace

// Built on first use and then shared; the object has no fields, so concurrent calls share no state
// through it.
HttpDownloader& system_http_downloader() {
  static CurlDownloader downloader;
  return downloader;
}

}  // namespace platform
