#pragma once
// One public web page as text, for the chat: the body of the `web_fetch`
// command. The page is untrusted; the fetch is fenced to the public internet
// (check_url.h before anything is sent, reach.h at every connection),
// follows at most 3 redirects and only on the first URL's host, reads at
// most 2,000,000 bytes and gives the text of html_text.h cut to a length the
// caller chooses. A URL that looks as if it carries a secret never leaves
// the machine. Blocking: run it on the blocking pool.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "web/fetch_client.h"

namespace web {

inline constexpr std::size_t kDefaultMaxChars = 8000;
inline constexpr std::size_t kMinMaxChars = 500;
inline constexpr std::size_t kMaxMaxChars = 20000;
inline constexpr int kMaxRedirects = 3;

inline constexpr std::string_view kSecretUrl = "blocked: that URL looks like it contains a secret — not fetching it.";
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kRedirectWithoutLocation = "redirect with no Location header";
// The command's reply when its worker ends abnormally.
inline constexpr std::string_view kFetchWorkerFailed = "web fetch worker failed ({})";

// The character limit for `max_chars`: 8000 when absent, else clamped into
// 500..20000.
std::size_t fetch_char_limit(std::optional<std::uint64_t> max_chars);

// The page's text, at most the limit in characters, followed by "…" when it
// was longer. Failures, in the order the checks run: kNeedsHttpUrl (the
// trimmed text must begin "http://" or "https://", case-sensitively),
// kSecretUrl, check_url()'s sentences, "fetch failed ({})" (no connection,
// a refused address, a timeout, TLS, or a status of 400 and above, whose
// description reads "{url}: status code {status}"), kTooManyRedirects (a
// fourth redirect), kRedirectWithoutLocation, "bad redirect Location ({})",
// check_url()'s sentences for the target, "cross-host redirect refused
// ({host})", "read failed ({})". The response's declared type and charset
// are not consulted: the body is read as UTF-8, invalid bytes replaced.
base::Result<std::string> web_fetch_blocking(std::string_view url, std::optional<std::uint64_t> max_chars);
// The same through another client (tests).
base::Result<std::string> web_fetch_with(const FetchClient& client, std::string_view url,
                                         std::optional<std::uint64_t> max_chars);

}  // namespace web
