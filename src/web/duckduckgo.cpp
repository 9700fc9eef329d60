/*
 * Builds the request for either DuckDuckGo layout and reads the returned page with regular
 * expressions instead of an HTML parser. A page is tested for challenge markers first, then for
 * its status, and only then handed to the reader of its layout. Each reader collects the decoded
 * snippets, walks the links and lets clean_result decide which of them become results. The
 * captures passed between the helpers are views into the response body, so it must stay alive and
 * unchanged while a page is read.
 */
#include "web/duckduckgo.h"

#include <re2/re2.h>

#include <array>
#include <initializer_list>

#include "base/unicode.h"
#include "web/search_text.h"

namespace web::search {
namespace {

// Callers read the capture groups by index, so adding or moving a group changes what they get. The
// `(?is)` flags let a pattern ignore case and run across lines; `href` has none and matches
// lower-case attribute names only.
struct PagePatterns {
  RE2 html_snippet{R"((?is)class=["']result__snippet["'][^>]*>(.*?)</a>)"};
  RE2 html_link{R"((?is)<a\b([^>]*?class=["']result__a["'][^>]*?)>(.*?)</a>)"};
  RE2 href{R"(href=["']([^"']+)["'])"};
  RE2 lite_snippet{R"((?is)<td[^>]*class=["']result-snippet["'][^>]*>(.*?)</td>)"};
  RE2 lite_link{R"((?is)<a\b([^>]*?)href=["']([^"']+)["']([^>]*?)>(.*?)</a>)"};
};

// The static is initialised once even when several threads arrive together, and matching against a
// const RE2 can be done from several threads.
const PagePatterns& page_patterns() {
  static const PagePatterns compiled;
  return compiled;
}

std::string_view piece(const re2::StringPiece& p) { return {p.data(), p.size()}; }

// Every match of `re` in `text`, each as its capture groups 1..n.
template <std::size_t N>
std::vector<std::array<std::string_view, N>> all_matches(const RE2& re, std::string_view text) {
  std::vector<std::array<std::string_view, N>> out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[N + 1];
  std::size_t pos = 0;
  // Slot 0 receives the whole match, so N captures need N + 1 slots.
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, N + 1)) {
    std::array<std::string_view, N> captures;
    for (std::size_t i = 0; i < N; ++i) captures[i] = piece(groups[i + 1]);
    out.push_back(captures);
    auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    // The next search starts right behind this match. An empty match would leave `pos` where it is
    // and repeat forever, hence the step of 1.
    pos = start + (groups[0].empty() ? 1 : groups[0].size());
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes are gathered first and made valid UTF-8 only at the end, because one character can span
// several escapes: "%C3%A9" is two bytes but one "é".
std::string percent_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // Both digits must lie inside the text, so a trailing "%" or "%4" is kept as it stands, as
      // is "%zz". For "%2F" the byte is 2 * 16 + 15 = 47, a "/".
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return base::to_valid_utf8(bytes);
}

// The address an HTML-layout link stands for.
std::string html_link_address(std::string_view target) {
  // With "uddg=a%2Fb&x=1" the value ends at the "&" and decodes to "a/b". Cutting before decoding
  // matters: an escaped "%26" inside the target must not end it.
  if (auto at = target.find("uddg="); at != std::string_view::npos) {
    std::string_view rest = target.substr(at + 5);
    return percent_decode(rest.substr(0, rest.find('&')));
  }
  if (target.starts_with("//")) return "https:" + std::string(target);
  return std::string(target);
}

std::vector<SearchResult> html_results(std::string_view body) {
  const PagePatterns& p = page_patterns();
  std::vector<std::string> snippets;
  for (const auto& m : all_matches<1>(p.html_snippet, body)) snippets.push_back(decode_entities(m[0]));
  std::vector<SearchResult> out;
  for (const auto& link : all_matches<2>(p.html_link, body)) {
    std::string_view target;
    // `href` ends with this statement, but the view taken from it points into `body` and stays
    // valid.
    if (auto href = all_matches<1>(p.href, link[0]); !href.empty()) target = href.front()[0];
    std::string title = decode_entities(link[1]);
    std::string address = html_link_address(target);
    std::string_view snippet = out.size() < snippets.size() ? std::string_view(snippets[out.size()]) : "";
    if (auto result = clean_result(SearchProvider::duckduckgo, title, address, snippet)) out.push_back(*result);
  }
  return out;
}

std::vector<SearchResult> lite_results(std::string_view body) {
  const PagePatterns& p = page_patterns();
  std::vector<std::string> snippets;
  for (const auto& m : all_matches<1>(p.lite_snippet, body)) snippets.push_back(decode_entities(m[0]));
  std::vector<SearchResult> out;
  for (const auto& link : all_matches<4>(p.lite_link, body)) {
    // The class may stand before or after href, so both attribute pieces are searched; the space
    // keeps them from running together into a false match.
    std::string attributes = std::string(link[0]) + " " + std::string(link[2]);
    if (attributes.find("result-link") == std::string::npos) continue;
    std::string title = decode_entities(link[3]);
    std::string_view snippet = out.size() < snippets.size() ? std::string_view(snippets[out.size()]) : "";
    if (auto result = clean_result(SearchProvider::duckduckgo, title, base::trim(link[1]), snippet)) {
      out.push_back(*result);
    }
  }
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

SearchRequest build_duckduckgo_request(DuckDuckGoLayout layout, std::string_view query) {
  return SearchRequest{
      .endpoint = std::string(layout == DuckDuckGoLayout::lite ? kDuckDuckGoLiteEndpoint : kDuckDuckGoHtmlEndpoint),
      .query = {{"q", std::string(query)}},
      .headers = {{"Accept-Language", "en-US,en;q=0.9"}}};
}

std::expected<std::vector<SearchResult>, SearchError> parse_duckduckgo_page(DuckDuckGoLayout layout,
                                                                           const SearchResponse& response) {
  constexpr SearchProvider ddg = SearchProvider::duckduckgo;
  // Markers are compared in lower case against this copy, while results are read from the original
  // body and keep their capitals.
  std::string lower = base::ascii_lower(response.body);
  if (contains_any(lower, {"anomaly-modal", "challenge-form", "verify you are human", "bots use duckduckgo",
                           "captcha"})) {
    return std::unexpected(SearchError{SearchErrorKind::BotChallenge, ddg});
  }
  if (response.status != 200) return std::unexpected(SearchError{SearchErrorKind::UpstreamHttp, ddg, response.status});
  std::vector<SearchResult> results =
      layout == DuckDuckGoLayout::html ? html_results(response.body) : lite_results(response.body);
  if (!results.empty()) return results;
  // Reached only when no result was read, so these words inside a real result do not turn a full
  // page into an empty one.
  if (contains_any(lower, {R"(class="no-results")", "class='no-results'", "no results found",
                           "did not match any documents"})) {
    return results;
  }
  return std::unexpected(SearchError{SearchErrorKind::Unreadable, ddg});
}

}  // namespace web::search
