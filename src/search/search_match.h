#pragma once
// Exact text matching for search hits, over case-folded code points.
//
// Everything here works on plain inputs (a query, a title, a note's texts, a
// listing snippet) and never touches a vault: the store's search walks its
// cache, picks candidates (from the full-text index or by scanning) and calls
// `match_note` for each; `sort_hits` then orders what was found. The index's
// query builder shares `query_terms`, so both sides split a query alike.
//
// All positions and lengths are counted in Unicode code points.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace search {

// A highlighted range: start and length in code points.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t len = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// How one note matched. Ranks 0 and 1 place the spans in the title and carry
// the listing snippet; ranks 2 and 3 place them in `snippet`; rank 4 (a
// candidate of the index that the exact matcher could not confirm) has none.
struct HitMatch {
  std::uint8_t rank = 4;
  std::string snippet;
  std::vector<Span> spans;
  std::uint64_t match_start = 0;
  std::uint64_t match_len = 0;
};

// One search result as the search commands send it.
struct SearchHit {
  std::string id;
  std::string title;
  std::string folder_id;
  std::string kind = "note";
  std::uint8_t rank = 4;
  std::string snippet;
  std::uint64_t match_start = 0;
  std::uint64_t match_len = 0;
  std::vector<Span> spans;
  std::int64_t updated_at = 0;
};

// The query's terms: maximal runs of Unicode letters and digits, each
// lower-cased (full mapping), repeats dropped, at most the first 16.
inline constexpr std::size_t kMaxQueryTerms = 16;
std::vector<std::string> query_terms(std::string_view query);

// True when the query holds a Unicode letter or digit; only such queries can
// be answered by the full-text index.
bool has_letter_or_digit(std::string_view query);

// One code point per code point of `text` (so positions carry over): ASCII
// capitals lowered, other code points below U+00C0 kept, the rest mapped to
// their (first) lower-case code point.
std::u32string fold_text(std::string_view text);

// Sorted by start then length; a span starting at or before the end of the
// previous one is merged into it.
std::vector<Span> merge_spans(std::vector<Span> spans);

// The first occurrence of every term, merged; none when a term is missing.
std::optional<std::vector<Span>> term_spans(std::u32string_view folded, const std::vector<std::u32string>& terms);

// A window of `text` around the match (60 code points either side, with "…"
// where text was cut), marks "*", "_", "`" outside the spans dropped, tabs and
// line breaks turned into spaces; the spans translated into the snippet.
std::pair<std::string, std::vector<Span>> snippet_window(std::u32string_view text, std::uint64_t match_start,
                                                         std::uint64_t match_len, const std::vector<Span>& spans);

// The match of one note's title and one searched text against the query.
std::optional<HitMatch> hit_spans(std::string_view query, std::string_view title, std::string_view text,
                                  std::string_view listing_snippet);

// The query folded once, so matching many notes does not fold it again.
struct PreparedQuery {
  std::u32string whole;                // the trimmed query, folded
  std::vector<std::u32string> terms;  // its terms, folded
  // The same as bytes when every folded code point is ASCII: an ASCII text
  // is then matched byte for byte, where positions are code points too.
  bool ascii = false;
  std::string ascii_whole;
  std::vector<std::string> ascii_terms;
};
PreparedQuery prepare_query(std::string_view query);

// Tries the title with each searched text in order (body, front-matter text,
// aliases joined by "\n"); the first match decides. A note whose texts are
// not cached is tried with its aliases alone.
std::optional<HitMatch> match_note(std::string_view query, std::string_view title,
                                   const std::vector<std::string_view>& texts, std::string_view listing_snippet);
std::optional<HitMatch> match_note(const PreparedQuery& query, std::string_view title,
                                   const std::vector<std::string_view>& texts, std::string_view listing_snippet);

// Removes every "<!--" … "-->" comment; an unclosed one drops the rest.
std::string strip_html_comments(std::string_view text);

// The snippet of a rank-4 hit: comments stripped, tabs and line breaks as
// spaces, trimmed, at most 140 code points followed by "…" when cut.
std::string fallback_snippet(std::string_view text);

// A rank-4 hit's match: the fallback snippet of `text`, no spans.
HitMatch fallback_match(std::string_view text);

// Whether a note in this folder may be found: never in "Trash" or below it,
// and not in "chats" or below it unless the root is an unrestricted folder.
bool folder_searchable(std::string_view folder_id, bool unrestricted);

// How many candidates to ask the index for: 5 × limit, at most 500, at least
// max(limit, 1) (limits above 500 get their own count).
std::size_t candidate_count(std::size_t limit);

// Rank ascending, then newest first, then id bytewise.
void sort_hits(std::vector<SearchHit>& hits);
bool hit_before(const SearchHit& a, const SearchHit& b);

}  // namespace search
