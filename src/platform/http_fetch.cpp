/*
 * Fetches one resource through libcurl into a string, with a size limit and progress calls. get()
 * sets up the transfer and lends its options and progress to the body callback through a Transfer
 * on its stack. The callback collects the body and reports progress only for a 2xx status; get()
 * afterwards turns the outcome into the body or an error text.
 */
#include "platform/http_fetch.h"

#include <fmt/format.h>

#include <memory>

#include "platform/curl_easy.h"

namespace platform {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  const FetchProgress* progress = nullptr;
  std::string body;
  bool started = false;
  bool too_large = false;
};

bool success_status(long status) { return status >= 200 && status < 300; }

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // Tested before appending, so the stored body never exceeds max_bytes: with a limit of 100 and
  // 90 stored, a chunk of 11 ends the fetch and one of 10 still fits. Bodies of error responses
  // count as well.
  if (t.body.size() + length > t.options->max_bytes) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  t.body.append(data, length);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // An error page is read to its end but never shows up as progress; get() reports its status
  // later.
  if (!success_status(status)) return length;
  if (!t.started) {
    t.started = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (t.progress->on_start) {
      // libcurl gives -1 when the server announced no length, which is passed on as nullopt; 0
      // remains a real length.
      t.progress->on_start(announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                          : std::nullopt);
    }
  }
  if (t.progress->on_chunk) t.progress->on_chunk(length);
  return length;
}

class CurlFetcher final : public HttpFetcher {
 public:
  base::Result<std::string> get(std::string_view url, const FetchOptions& options,
                                const FetchProgress& progress) override {
    curl_easy::Handle curl = curl_easy::new_handle();
    if (!curl) return base::fail("the transfer could not be set up");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    if (!options.accept.empty()) {
      headers.reset(curl_slist_append(nullptr, fmt::format("Accept: {}", options.accept).c_str()));
    }
    Transfer t{.curl = curl.get(), .options = &options, .progress = &progress, .body = {}};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy::set_web_get(c, std::string(url), 5L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    // Less than 1 byte per second throughout stall_timeout ends the transfer. There is no overall
    // limit here, so a slow download that keeps moving may finish.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(c);
    // Comes before the check of code, since the callback's abort would otherwise read as a plain
    // write error.
    if (t.too_large) return base::fail(fmt::format("the response is larger than {} bytes", options.max_bytes));
    if (code != CURLE_OK) return base::fail(curl_easy::failure_text(code, error));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (!success_status(status)) return base::fail(fmt::format("HTTP {}", status));
    if (!t.started && progress.on_start) {
      // An empty body never reached on_body.
      curl_off_t announced = -1;
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      progress.on_start(announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced))
                                       : std::nullopt);
    }
    // A member is not moved implicitly on return, so without std::move the whole body would be
    // copied.
    return std::move(t.body);
  }
};

}  // namespace

HttpFetcher& system_http_fetcher() {
  static CurlFetcher fetcher;
  return fetcher;
}

}  // namespace platform
