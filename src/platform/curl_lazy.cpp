// The libcurl functions the HTTP seams call, each forwarding to libcurl
// opened on first use (lazy_library.h): the program does not link libcurl,
// so only the runs that fetch something map it and its TLS, Kerberos and
// LDAP libraries. Without libcurl every call fails the way libcurl's own
// failures do (no handle, an error code), and the seams answer their
// sentences.
#include <curl/curl.h>

#include <cstdarg>

#include "platform/lazy_library.h"

namespace {

constexpr const char* kCurl = "libcurl.so.4";

// Each libcurl function once, looked up on its first call.
#define VELKIN_CURL(name) \
  static auto* const real = platform::lazy_function<decltype(::name)>(kCurl, #name)

// The variadic setters and getters take exactly one argument after the
// option: a long, a pointer or a curl_off_t, each one machine word passed
// the same way; it is handed on as it came.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  VELKIN_CURL(curl_global_init);
  return real != nullptr ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  VELKIN_CURL(curl_easy_init);
  return real != nullptr ? real() : nullptr;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  VELKIN_CURL(curl_easy_setopt);
  va_list arguments;
  va_start(arguments, option);
  void* value = va_arg(arguments, void*);
  va_end(arguments);
  return real != nullptr ? real(handle, option, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  VELKIN_CURL(curl_easy_getinfo);
  va_list arguments;
  va_start(arguments, info);
  void* value = va_arg(arguments, void*);
  va_end(arguments);
  return real != nullptr ? real(handle, info, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* handle) {
  VELKIN_CURL(curl_easy_perform);
  return real != nullptr ? real(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
  VELKIN_CURL(curl_easy_cleanup);
  if (real != nullptr) real(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  VELKIN_CURL(curl_easy_strerror);
  return real != nullptr ? real(code) : "libcurl is not available";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  VELKIN_CURL(curl_slist_append);
  return real != nullptr ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  VELKIN_CURL(curl_slist_free_all);
  if (real != nullptr) real(list);
}

void curl_free(void* pointer) {
  VELKIN_CURL(curl_free);
  if (real != nullptr) real(pointer);
}

CURLU* curl_url(void) {
  VELKIN_CURL(curl_url);
  return real != nullptr ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  VELKIN_CURL(curl_url_cleanup);
  if (real != nullptr) real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  VELKIN_CURL(curl_url_get);
  return real != nullptr ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  VELKIN_CURL(curl_url_set);
  return real != nullptr ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  VELKIN_CURL(curl_url_strerror);
  return real != nullptr ? real(code) : "libcurl is not available";
}

}  // extern "C"
