/*
 * Sets up libcurl easy handles: a caller takes a handle from new_handle, gives it one of the two
 * sets of starting options, and asks failure_text for a sentence if the transfer fails.
 */
#include "platform/curl_easy.h"

#include <fmt/format.h>

#include <mutex>

namespace platform::curl_easy {

Handle new_handle() {
  static std::once_flag initialised;
  // Concurrent first callers wait here until the global setup has finished, so no handle is made
  // before it.
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return Handle(curl_easy_init(), &curl_easy_cleanup);
}

void set_web_get(CURL* c, const std::string& url, long max_redirects) {
  // libcurl copies the strings it is given.
  std::string agent = fmt::format("velkin/{}", VELKIN_VERSION);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // This governs redirect targets alone: the first url may be plain http, but a hop to http is
  // refused.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
  // The library's defaults already verify; stated so that no build or
  // environment can turn it off unnoticed.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
}

void set_direct_request(CURL* c, const std::string& url) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
}

std::string failure_text(CURLcode code, const char* error_buffer) {
  // The first byte decides, so error_buffer must not be null.
  return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

}  // namespace platform::curl_easy
