/*
 * Decides from the text alone whether a URL may be fetched, and returns it parsed when it may. The
 * tests run from the cheapest and most general to the host rules, and the first one that fails
 * supplies the message. The host is tried both as a name and as an address literal; no name is
 * looked up here.
 */
#include "web/check_url.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "web/address_rules.h"

namespace web {

base::Result<platform::Url> check_url(std::string_view text) {
  // Measured in code points, not bytes, so non-ASCII text is not counted double, and done before
  // the parser sees the input.
  if (base::code_point_count(text) > kMaxUrlChars) return base::fail(std::string(kUrlTooLong));
  auto url = platform::parse_url(text);
  if (!url) return base::fail(fmt::format("bad URL ({})", url.error()));
  if (url->scheme != "http" && url->scheme != "https") return base::fail(std::string(kNeedsHttpUrl));
  if (!url->user.empty() || !url->password.empty()) return base::fail(std::string(kCredentialsRefused));
  if (url->host.empty()) return base::fail(std::string(kNoHost));
  // A view into url->host, trimmed only for the checks: the returned URL keeps its brackets.
  // "[::1]" becomes "::1", which the address rule below refuses.
  std::string_view host = url->host;
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  // An empty name counts as local, so a host that consisted of brackets alone would be refused
  // here, after passing the test for an empty host above.
  if (is_local_hostname(host)) {
    return base::fail(fmt::format("blocked host: {} — web_fetch reaches the public internet only.", host));
  }
  if (auto address = platform::IpAddress::parse(host); address && is_private_address(*address)) {
    return base::fail(fmt::format("blocked: {} is a private/reserved address.", address->to_string()));
  }
  return url;
}

}  // namespace web
