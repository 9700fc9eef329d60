/*
 * Sends one HTTP request through libcurl while the caller's functions decide where it may connect.
 * send() checks the URL, has the caller resolve a host name and pins the transfer to the answer;
 * the socket callback then asks may_connect about an address before opening its socket. Header and
 * body callbacks fill the response in an Exchange on send()'s stack, which also keeps the first
 * refusal. Once a response head is in, a broken body still yields a response, with the error
 * inside it; before that the caller gets a failure.
 */
#include "platform/http_exchange.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "platform/curl_easy.h"
#include "platform/url.h"

namespace platform {
namespace {

// Folds only A-Z, so the result does not depend on the locale: "Content-Type" equals
// "content-type", while bytes outside ASCII must match exactly.
bool same_ascii_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Exchange {
  const HttpExchangeRequest* request = nullptr;
  HttpExchangeResponse response;
  bool headers_done = false;
  std::optional<std::string> refusal;
};

// libcurl calls this once per header line, including the status line and the blank line that
// closes the head. It returns the full length even for a line it ignores, because any other value
// would abort the transfer.
std::size_t exchange_on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (after a 100 Continue, say) replaces the headers so far.
    x.response.headers.clear();
    x.headers_done = false;
  } else if (line.empty()) {
    x.headers_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Only the first colon splits the line: "Host: h:80" gives the name "Host" and the value
    // "h:80".
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    x.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return length;
}

std::size_t exchange_on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  std::size_t length = size * count;
  // Cannot wrap below zero, since the body never grows past max_body_bytes. With a limit of 10 and
  // 8 bytes stored, a chunk of 5 adds 2 and sets body_cut; a body of exactly 10 is not cut.
  std::size_t room = x.request->max_body_bytes - x.response.body.size();
  if (length > room) {
    x.response.body.append(data, room);
    x.response.body_cut = true;
    return 0;  // ends the transfer; the cut is not a failure
  }
  x.response.body.append(data, length);
  return length;
}

// Copies the raw address bytes, which sockaddr already holds in network order. Any family but IPv4
// and IPv6 gives nullopt, which the socket callback treats as a refusal.
std::optional<IpAddress> address_of(const curl_sockaddr& address) {
  IpAddress out;
  if (address.family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address.addr);
    std::memcpy(out.bytes.data(), &in->sin_addr, 4);
    return out;
  }
  if (address.family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
    out.family = IpAddress::Family::v6;
    std::memcpy(out.bytes.data(), &in6->sin6_addr, 16);
    return out;
  }
  return std::nullopt;
}

// The last word on where a socket goes: every address libcurl is about to
// connect to, whatever it came from, passes the caller's rule first.
curl_socket_t exchange_on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& x = *static_cast<Exchange*>(user);
  auto ip = address_of(*address);
  if (!ip || !x.request->may_connect(*ip)) {
    // libcurl may go on to another address after a refused one, so this can run several times; the
    // first sentence is the one reported.
    if (!x.refusal) {
      x.refusal = ip && x.request->refused_text ? x.request->refused_text(*ip) : std::string("address refused");
    }
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the socket from being inherited by a program the process executes
  // meanwhile.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

class CurlExchange final : public HttpExchange {
 public:
  std::expected<HttpExchangeResponse, HttpExchangeFailure> send(const HttpExchangeRequest& request) override {
    auto fail = [](std::string text, bool refused = false, bool timed_out = false) {
      return std::unexpected(HttpExchangeFailure{.timed_out = timed_out, .refused = refused, .text = std::move(text)});
    };
    if (!request.resolve || !request.may_connect) return fail("the request names no address rule");
    auto url = parse_url(request.url);
    if (!url) return fail(url.error());
    if (url->scheme != "http" && url->scheme != "https") return fail("only http and https are spoken");

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pinned(nullptr, &curl_slist_free_all);
    std::string bare = url->host;
    // An IPv6 literal stands in brackets in a URL; "[::1]" becomes "::1", the form tested as an
    // address below.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    if (!IpAddress::parse(bare)) {
      auto addresses = request.resolve(bare, url->port);
      // A failed or empty lookup counts as refused, because resolve is part of the caller's rule
      // about where to connect.
      if (!addresses) return fail(addresses.error(), true);
      if (addresses->empty()) return fail("no addresses for " + bare, true);
      std::string entry = bare + ":" + std::to_string(url->port) + ":";
      for (std::size_t i = 0; i < addresses->size(); ++i) {
        const IpAddress& a = (*addresses)[i];
        if (i > 0) entry += ',';
        entry += a.is_v4() ? a.to_string() : "[" + a.to_string() + "]";
      }
      pinned.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    curl_easy::Handle curl = curl_easy::new_handle();
    if (!curl) return fail("the transfer could not be set up");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const auto& [name, value] : request.headers) {
      std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown == nullptr) return fail("the transfer could not be set up");
      // The grown list contains the old one, so ownership is given up before reset, which would
      // otherwise free nodes still in use. When appending fails, the old list is still owned and
      // gets freed.
      headers.release();
      headers.reset(grown);
    }
    Exchange x{.request = &request, .response = {}, .headers_done = false, .refusal = std::nullopt};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy::set_direct_request(c, url->text);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (pinned) curl_easy_setopt(c, CURLOPT_RESOLVE, pinned.get());
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &exchange_on_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &exchange_on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &exchange_on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(c);
    long status = 0;
    // Stays 0 when no response arrived, which the check on status below relies on.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    x.response.status = static_cast<int>(status);
    // Stopping at the size limit makes libcurl report a write error; together with body_cut that
    // is a success.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && x.response.body_cut)) return std::move(x.response);
    std::string text = curl_easy::failure_text(code, error);
    bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
    if (status > 0 && x.headers_done) {
      // The response arrived; only its body broke off.
      x.response.body_error = std::move(text);
      x.response.body_timed_out = timed_out;
      return std::move(x.response);
    }
    // The refusal comes before libcurl's text, which would only speak of a failed connection.
    if (x.refusal) return fail(*x.refusal, true);
    return fail(std::move(text), false, timed_out);
  }
};

}  // namespace

// The pointer leads into headers, so it holds only while this response lives and its headers stay
// unchanged; null when no name matches.
const std::string* HttpExchangeResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_ascii_name(key, name)) return &value;
  }
  return nullptr;
}

HttpExchange& system_http_exchange() {
  static CurlExchange exchange;
  return exchange;
}

}  // namespace platform
