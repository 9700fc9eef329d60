#pragma once
// Turning what a provider returned into result fields. Pure; the tag pattern
// is compiled once per process.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "web/search_types.h"

namespace web::search {

inline constexpr std::size_t kMaxTitleChars = 300;
inline constexpr std::size_t kMaxSnippetChars = 1200;
inline constexpr std::size_t kMaxResultUrlChars = 2048;

// Tags removed; &lt; &gt; &quot; &#39; &#x27; &apos; &nbsp; and, last,
// &amp; decoded (nothing else); white space runs collapsed to single spaces
// and the ends trimmed. `fragment` must be valid UTF-8.
std::string decode_entities(std::string_view fragment);

// The first `max` characters followed by "…" when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t max);

// A result, or nothing when the trimmed title is empty or the trimmed URL is
// longer than 2048 characters or not an http or https URL. The title is cut
// to 300 characters, the trimmed snippet to 1200; the URL is kept exactly as
// received (trimmed), not as a parser would rewrite it.
std::optional<SearchResult> clean_result(SearchProvider provider, std::string_view title, std::string_view url,
                                         std::string_view snippet);

}  // namespace web::search
