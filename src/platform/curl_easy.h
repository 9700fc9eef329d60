#pragma once
// What this folder's libcurl transfers share, so that each seam
// (http_fetch.h, http_download.h, http_post.h, http_exchange.h) states only
// its own options: a handle made after the library's one-time setup, the
// options a GET from the web or a direct request starts from, and the
// sentence for a failed transfer. Used only inside the platform library.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform::curl_easy {

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A fresh handle, after curl_global_init has run once in this process; null
// when libcurl cannot make one.
Handle new_handle();

// A GET from the web: `url` over http or https, at most `max_redirects`
// redirects followed and only to https, certificates and host names
// verified, no signals, velkin's user agent.
void set_web_get(CURL* c, const std::string& url, long max_redirects);

// A request straight to `url` over http or https: no redirect followed, no
// proxy, no signals.
void set_direct_request(CURL* c, const std::string& url);

// The error buffer's text when libcurl wrote one, else the code's message.
std::string failure_text(CURLcode code, const char* error_buffer);

}  // namespace platform::curl_easy
