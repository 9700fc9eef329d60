/*
 * Cleans provider text and decides whether a title, address and snippet make a result. Callers
 * decode fragments first; clean_result then trims, checks and shortens them. Lengths are counted
 * in code points, not bytes.
 */
#include "web/search_text.h"

#include <re2/re2.h>

#include "base/unicode.h"
#include "platform/url.h"
#include "web/replace_all.h"

namespace web::search {
namespace {

const RE2& tag_pattern() {
  static const RE2 pattern(R"((?s)<[^>]+>)");
  return pattern;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool gap = false;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = base::next_code_point(text, pos);
    if (base::is_whitespace(c)) {
      gap = true;
      continue;
    }
    // The space is written only once a visible character follows, so neither end of the text gets
    // one.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace

std::string decode_entities(std::string_view fragment) {
  std::string text(fragment);
  // Tags go before the entities, so "&lt;b&gt;" ends as the visible text "<b>" instead of being
  // removed.
  RE2::GlobalReplace(&text, tag_pattern(), "");
  web::replace_all(text, "&lt;", "<");
  web::replace_all(text, "&gt;", ">");
  web::replace_all(text, "&quot;", "\"");
  web::replace_all(text, "&#39;", "'");
  web::replace_all(text, "&#x27;", "'");
  web::replace_all(text, "&apos;", "'");
  web::replace_all(text, "&nbsp;", " ");
  web::replace_all(text, "&amp;", "&");
  return collapse_white_space(text);
}

std::string truncate_chars(std::string_view text, std::size_t max) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < max) {
    base::next_code_point(text, pos);
    ++count;
  }
  // With `max` 3, "abc" is returned unchanged and "abcd" becomes "abc…", so a cut text has `max` +
  // 1 characters. The cut falls between code points and does not split one.
  if (pos >= text.size()) return std::string(text);
  std::string out(text.substr(0, pos));
  out += "…";
  return out;
}

std::optional<SearchResult> clean_result(SearchProvider provider, std::string_view title, std::string_view url,
                                         std::string_view snippet) {
  std::string_view t = base::trim(title);
  if (t.empty()) return std::nullopt;
  std::string_view u = base::trim(url);
  if (base::code_point_count(u) > kMaxResultUrlChars) return std::nullopt;
  // Parsed only to test it; the result carries `u` itself.
  auto parsed = platform::parse_url(u);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  return SearchResult{.provider = provider,
                      .title = truncate_chars(t, kMaxTitleChars),
                      .url = std::string(u),
                      .snippet = truncate_chars(base::trim(snippet), kMaxSnippetChars)};
}

}  // namespace web::search
