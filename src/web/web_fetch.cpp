/*
 * Takes a URL through a fixed sequence: cheap text checks, check_url, a hand-driven redirect loop,
 * then conversion to text and cutting. web_fetch_blocking only supplies the client, and
 * web_fetch_with does the work. The loop keeps one current URL, which is replaced only after the
 * next target has passed the same checks as the first.
 */
#include "web/web_fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.h"
#include "store/secret_remote.h"
#include "web/check_url.h"
#include "web/html_text.h"

namespace web {
namespace {

// Brackets and case are dropped so that two spellings of a host compare equal: "[::1]" and "::1"
// both give "::1".
std::string bare_host(std::string_view host) {
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return base::ascii_lower(host);
}

// The first `limit` characters and "…" when the text is longer.
std::string cut_to(std::string text, std::size_t limit) {
  // pos counts bytes and count counts characters, so the cut never splits a UTF-8 sequence. "aéb"
  // with limit 2 stops at byte 3 and gives "aé…".
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < limit) {
    base::next_code_point(text, pos);
    ++count;
  }
  if (pos >= text.size()) return text;
  text.resize(pos);
  text += "…";
  return text;
}

}  // namespace

std::size_t fetch_char_limit(std::optional<std::uint64_t> max_chars) {
  if (!max_chars) return kDefaultMaxChars;
  // Clamping happens in 64 bits, before the cast, so a huge request becomes 20000 instead of being
  // truncated.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*max_chars, kMinMaxChars, kMaxMaxChars));
}

base::Result<std::string> web_fetch_blocking(std::string_view url, std::optional<std::uint64_t> max_chars) {
  return web_fetch_with(fetch_client(), url, max_chars);
}

base::Result<std::string> web_fetch_with(const FetchClient& client, std::string_view url,
                                         std::optional<std::uint64_t> max_chars) {
  std::string_view trimmed = base::trim(url);
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) return base::fail(std::string(kNeedsHttpUrl));
  if (store::secret::blocked_for_remote(trimmed)) return base::fail(std::string(kSecretUrl));
  std::size_t limit = fetch_char_limit(max_chars);
  auto current = check_url(trimmed);
  if (!current) return base::fail(std::move(current.error()));
  // Fixed before the loop, because current changes with each hop.
  const std::string allowed_host = bare_host(current->host);

  platform::HttpExchangeResponse response;
  for (int hop = 0;; ++hop) {
    auto got = client.get(*current);
    if (!got) return base::fail(fmt::format("fetch failed ({}: {})", current->text, got.error().text));
    if (got->status >= 400) {
      return base::fail(fmt::format("fetch failed ({}: status code {})", current->text, got->status));
    }
    if (got->status < 300 || got->status > 399) {
      response = std::move(*got);
      break;
    }
    // hop is the number of redirects already followed: 0, 1 and 2 may continue, and a redirect at
    // hop 3 is refused.
    if (hop == kMaxRedirects) return base::fail(std::string(kTooManyRedirects));
    const std::string* location = got->header("Location");
    if (location == nullptr) return base::fail(std::string(kRedirectWithoutLocation));
    // Location may be relative, so it is resolved against the URL that sent it, not the first one.
    auto target = platform::join_url(*current, *location);
    if (!target) return base::fail(fmt::format("bad redirect Location ({})", target.error()));
    auto checked = check_url(target->text);
    if (!checked) return base::fail(std::move(checked.error()));
    std::string host = bare_host(checked->host);
    if (host != allowed_host) return base::fail(fmt::format("cross-host redirect refused ({})", host));
    current = std::move(checked);
  }
  if (response.body_error) return base::fail(fmt::format("read failed ({})", *response.body_error));
  std::string text = html_to_text(base::to_valid_utf8(response.body));
  return cut_to(std::move(text), limit);
}

}  // namespace web
