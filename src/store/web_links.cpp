/*
 * Decides whether a link from a note may go to the desktop, and opens it. The launcher gets the
 * admitted, trimmed text, never the raw input.
 */
#include "store/web_links.h"

#include "base/unicode.h"
#include "store/secret_remote.h"

namespace store {

base::Result<std::string> admit_web_link(std::string_view url) {
  std::string_view link = base::trim(url);
  bool clean = !link.empty();
  // The decoder itself moves pos on; the first bad character ends the scan.
  for (std::size_t pos = 0; clean && pos < link.size();) {
    char32_t cp = base::next_code_point(link, pos);
    clean = !base::is_whitespace(cp) && !base::is_control_character(cp);
  }
  if (!clean) return base::fail(std::string(kOnlyWebLinksRefusal));
  std::string lower = base::ascii_lower(link);
  bool web = false;
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    // The size test refuses a bare prefix: "mailto:" has 7 characters, so a link needs at least 8.
    web = web || (lower.starts_with(prefix) && lower.size() > prefix.size());
  }
  if (!web) return base::fail(std::string(kOnlyWebLinksRefusal));
  if (store::secret::blocked_for_remote(link)) return base::fail(std::string(kPrivateLinkRefusal));
  return std::string(link);
}

base::Status open_web_link(platform::Launcher& launcher, std::string_view url) {
  auto link = admit_web_link(url);
  if (!link) return base::fail(std::move(link.error()));
  return launcher.open_url(*link);
}

}  // namespace store
