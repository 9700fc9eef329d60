/*
 * Posts a request through libcurl and either collects the whole answer or streams a successful one
 * to a sink. Both entry points fill a PostTransfer and run it through perform(), whose callbacks
 * note in its flags why they ended the transfer; the flags are then read before libcurl's error
 * text, which knows nothing of those reasons. For a streamed reply the complete final head is the
 * dividing line: without it a failure is an error, after it the failure is described inside the
 * returned HttpStreamEnd.
 */
#include "platform/http_post.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <cstring>
#include <memory>

#include "platform/curl_easy.h"

namespace platform {
namespace {

// Keeps a failed streamed answer from filling memory; its start is enough for an error message.
constexpr std::size_t kErrorBodyBytes = 4096;

using Clock = std::chrono::steady_clock;

struct PostTransfer {
  CURL* curl = nullptr;
  const HttpPostRequest* request = nullptr;
  const BodySink* sink = nullptr;        // streamed only
  const KeepGoing* keep_going = nullptr;  // streamed only
  Clock::time_point started = Clock::now();
  // Time of the latest header or body data, from which the idle limit is measured.
  Clock::time_point last_byte = Clock::now();
  bool head = false;
  int status = 0;
  std::string body;  // whole answer, or the start of a failed streamed one
  bool too_large = false;
  bool stopped = false;
  bool idle = false;
  bool head_late = false;
  bool overtime = false;   // the head came, the whole reply did not within the limit
  bool timed_out = false;  // libcurl's own overall limit ended the transfer
  bool refused = false;
};

bool is_success(int status) { return status >= 200 && status < 300; }

// Judges the address of the socket itself, not the host name, so a name that resolves elsewhere
// does not pass.
bool loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (std::memcmp(&v6->sin6_addr, &in6addr_loopback, sizeof(in6_addr)) == 0) return true;
    // ::ffff:127.x.y.z
    const unsigned char* b = v6->sin6_addr.s6_addr;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(b, mapped, sizeof mapped) == 0 && b[12] == 127;
  }
  return false;
}

curl_socket_t post_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<PostTransfer*>(user);
  if (t.request->loopback_only && !loopback(&address->addr)) {
    t.refused = true;
    // Makes libcurl treat this address as a failed connection; the flag set above lets the callers
    // report the real reason.
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t post_on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<PostTransfer*>(user);
  std::size_t length = size * count;
  t.last_byte = Clock::now();
  // A head closes with a blank line, "\r\n" or "\n". The status is taken only there, so t.head
  // means that a final head is complete; testing the length first keeps data[0] from being read on
  // empty input.
  if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim 1xx head is followed by the real one.
    if (status >= 200) {
      t.head = true;
      t.status = static_cast<int>(status);
    }
  }
  return length;
}

// Returns the full length to go on and 0 to abort. The head precedes the body, so t.status is
// already set when the streamed branch looks at it.
std::size_t post_on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<PostTransfer*>(user);
  std::size_t length = size * count;
  t.last_byte = Clock::now();
  if (t.sink == nullptr) {
    if (t.body.size() + length > t.request->max_body_bytes) {
      t.too_large = true;
      return 0;
    }
    t.body.append(data, length);
    return length;
  }
  if (!is_success(t.status)) {
    // With 4000 bytes kept and 500 arriving, 96 are added and the rest is dropped. The full length
    // is still returned, so the transfer runs on to its end.
    if (t.body.size() < kErrorBodyBytes) t.body.append(data, std::min(length, kErrorBodyBytes - t.body.size()));
    return length;
  }
  if (!(*t.sink)(std::string_view(data, length))) {
    t.stopped = true;
    return 0;
  }
  return length;
}

// libcurl also calls this while no data moves, about once a second, so a silent server can still
// be cancelled or timed out. A nonzero result aborts the transfer.
int post_on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<PostTransfer*>(user);
  if (t.sink == nullptr) return 0;  // a whole answer has one overall limit
  // An empty function would throw when called, so it is tested first and means no cancelling.
  if (t.keep_going != nullptr && *t.keep_going && !(*t.keep_going)()) {
    t.stopped = true;
    return 1;
  }
  Clock::time_point now = Clock::now();
  // The limit is the whole exchange's: bytes that keep trickling in (a
  // keep-alive blank line every few seconds) never extend it.
  if (now - t.started >= t.request->timeout) {
    (t.head ? t.overtime : t.head_late) = true;
    return 1;
  }
  // Runs only once the head is in; the wait for the head falls under the overall limit alone. An
  // idle_timeout of 0 turns this check off.
  if (t.head && t.request->idle_timeout.count() > 0 && now - t.last_byte >= t.request->idle_timeout) {
    t.idle = true;
    return 1;
  }
  return 0;
}

// Whole seconds print without a fraction: 2000 ms gives "2 s" and 1500 ms gives "1.5 s".
std::string seconds_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(duration.count()) / 1000.0);
}

class CurlPoster final : public HttpPoster {
 public:
  base::Result<HttpPostResponse> post(const HttpPostRequest& request) override {
    PostTransfer t;
    t.request = &request;
    auto text = perform(t);
    // The flags come first, since a refusal or an oversized body also leaves a libcurl error in
    // text that would hide the cause.
    if (t.refused) return base::fail(std::string(kNotLoopback));
    if (t.too_large) return base::fail(fmt::format("the response is larger than {} bytes", request.max_body_bytes));
    if (text) return base::fail(std::move(*text));
    return HttpPostResponse{t.status, std::move(t.body)};
  }

  // Fails only when no final head came and the caller did not stop the transfer. Otherwise it
  // returns an end, whose broken text is set if the reply did not complete.
  base::Result<HttpStreamEnd> post_streamed(const HttpPostRequest& request, const BodySink& sink,
                                            const KeepGoing& keep_going) override {
    PostTransfer t;
    t.request = &request;
    t.sink = &sink;
    t.keep_going = &keep_going;
    auto text = perform(t);
    if (t.refused) return base::fail(std::string(kNotLoopback));
    HttpStreamEnd end;
    end.status = t.status;
    if (!is_success(t.status)) end.error_body = std::move(t.body);
    // Stopping is the caller's own wish, so it is no error, even before a head arrived; the status
    // is then still 0.
    if (t.stopped) {
      end.stopped = true;
      return end;
    }
    // Either clock may notice the limit first, the progress callback or libcurl's own timeout, so
    // both lead to the same sentence.
    if (!t.head) {
      if (t.head_late || t.timed_out) {
        return base::fail(fmt::format("no answer within {}", seconds_text(request.timeout)));
      }
      // text is empty when libcurl saw no error although no final head was noted.
      return base::fail(text.value_or("the server closed the connection without an answer"));
    }
    if (t.overtime || t.timed_out) {
      end.broken = fmt::format("no complete reply within {}", seconds_text(request.timeout));
    } else if (t.idle) {
      // Named ahead of text, which would only say that a callback aborted the transfer.
      end.broken = fmt::format("nothing arrived for {}", seconds_text(request.idle_timeout));
    } else if (text) {
      end.broken = std::move(*text);
    }
    return end;
  }

 private:
  // Runs the transfer; the transfer's error text when it failed.
  static std::optional<std::string> perform(PostTransfer& t) {
    curl_easy::Handle curl = curl_easy::new_handle();
    if (!curl) return "the transfer could not be set up";
    t.curl = curl.get();
    const HttpPostRequest& request = *t.request;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    auto add_header = [&headers](const std::string& line) {
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown != nullptr) {
        (void)headers.release();
        // The old nodes are part of the grown list, so they are released above rather than freed
        // by this reset.
        headers.reset(grown);
      }
    };
    // No "Expect: 100-continue" round trip before a large body.
    add_header("Expect:");
    for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
    std::string agent = fmt::format("velkin/{}", VELKIN_VERSION);
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy::set_direct_request(c, request.url);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy this data; the request must stay unchanged until the transfer ends.
    // The explicit size lets the body contain null bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // One limit for the whole exchange, streamed or not; the progress
    // callback tells which part ran out, this is the backstop.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &post_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &post_on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &post_on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &post_on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // libcurl calls the progress function only when this is switched off; without it cancelling
    // and the idle limit would not work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // Starts both clocks right before the transfer, so that setup time does not count against the
    // limits.
    t.started = Clock::now();
    t.last_byte = t.started;
    CURLcode code = curl_easy_perform(c);
    t.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    if (code == CURLE_OK) return std::nullopt;
    return curl_easy::failure_text(code, error);
  }
};

}  // namespace

// One stateless poster serves all callers; what a request needs lives in its own PostTransfer.
HttpPoster& system_http_poster() {
  static CurlPoster poster;
  return poster;
}

}  // namespace platform
