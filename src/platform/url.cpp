#include "platform/url.h"

#include <curl/curl.h>

#include <memory>

namespace platform {
namespace {

using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  CURLUcode rc = curl_url_get(url, which, &value, flags);
  // libcurl may hand back a text even when it fails (a host name that cannot
  // become punycode): it is ours to free either way.
  std::unique_ptr<char, decltype(&curl_free)> owned(value, &curl_free);
  if (rc != CURLUE_OK || value == nullptr) return {};
  return std::string(value);
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

base::Result<Url> read_parts(CURLU* handle) {
  Url url;
  url.text = part(handle, CURLUPART_URL);
  url.scheme = ascii_lower(part(handle, CURLUPART_SCHEME));
  url.user = part(handle, CURLUPART_USER, CURLU_URLDECODE);
  url.password = part(handle, CURLUPART_PASSWORD, CURLU_URLDECODE);
  std::string host = part(handle, CURLUPART_HOST, CURLU_PUNYCODE);
  if (host.empty()) host = part(handle, CURLUPART_HOST);
  url.host = ascii_lower(std::move(host));
  std::string port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  unsigned long number = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || number > 65535) {
      number = 0;
      break;
    }
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  url.port = number <= 65535 ? static_cast<std::uint16_t>(number) : 0;
  return url;
}

base::Result<Url> parse_once(std::string_view text) {
  Handle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return base::fail("out of memory");
  std::string copy(text);
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return base::fail(curl_url_strerror(rc));
  return read_parts(handle.get());
}

// The parts of the normalised text once it no longer changes. The text is
// what is sent, and it is read again when it is fetched: a host written with
// escapes ("2130706%3433") only reads as the number it stands for on that
// second reading, so the parts must be those of the settled form.
base::Result<Url> settled(base::Result<Url> url) {
  for (int round = 0; round < 3 && url; ++round) {
    auto again = parse_once(url->text);
    if (!again) return again;
    if (again->text == url->text && again->host == url->host) break;
    url = std::move(again);
  }
  return url;
}

}  // namespace

base::Result<Url> parse_url(std::string_view text) { return settled(parse_once(text)); }

base::Result<Url> join_url(const Url& base, std::string_view reference) {
  Handle handle(curl_url(), &curl_url_cleanup);
  if (!handle) return base::fail("out of memory");
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, base.text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return base::fail(curl_url_strerror(rc));
  std::string copy(reference);
  rc = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return base::fail(curl_url_strerror(rc));
  return settled(read_parts(handle.get()));
}

}  // namespace platform
