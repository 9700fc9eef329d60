#pragma once
// The address check every web fetch makes before anything is sent: for the
// requested URL and again for every redirect target. Pure (no lookups: the
// names are judged again when they are resolved, see reach.h).
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "platform/url.h"

namespace web {

inline constexpr std::size_t kMaxUrlChars = 2048;

inline constexpr std::string_view kNeedsHttpUrl = "web_fetch needs an http(s) URL.";
inline constexpr std::string_view kUrlTooLong = "blocked: that URL is too long to fetch.";
inline constexpr std::string_view kCredentialsRefused = "blocked: credentials in a URL are refused.";
inline constexpr std::string_view kNoHost = "blocked: URL has no host.";

// The parsed URL, or the first failure in this order:
//   more than 2048 characters       kUrlTooLong
//   not a URL                       "bad URL ({parser's words})"
//   scheme other than http/https    kNeedsHttpUrl
//   a user name or a password       kCredentialsRefused
//   no host                         kNoHost
//   a local host name               "blocked host: {host} — web_fetch reaches the public internet only."
//   a private address literal       "blocked: {address} is a private/reserved address."
// Numeric IPv4 forms ("2130706433", "0x7f000001", "127.1") are read as the
// address they stand for.
base::Result<platform::Url> check_url(std::string_view text);

}  // namespace web
