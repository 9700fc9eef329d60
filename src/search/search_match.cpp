/*
 * Decides whether and how a note matches a query, and cuts the snippet that shows the match.
 * prepare_query folds the query once; match_note folds the title and passes it with one text after
 * another to match_prepared, which tries the title, then the whole query in the text, then its
 * separate terms. An ASCII query on an ASCII text is searched as bytes, anything else as code
 * points, and both branches have to agree on ranks and positions. Both end in window_of, which
 * cuts the snippet and moves the spans to snippet positions. No state is kept between calls.
 */
#include "search/search_match.h"

#include <algorithm>
#include <cstring>

#include "base/unicode.h"

namespace search {

namespace {

constexpr std::uint64_t kContext = 60;
constexpr std::size_t kFallbackLen = 140;
constexpr std::string_view kEllipsis = "\u2026";

bool is_break(char32_t cp) { return cp == U'\t' || cp == U'\n' || cp == U'\r'; }

std::optional<std::size_t> find_in(std::u32string_view hay, std::u32string_view needle, std::size_t from = 0) {
  if (needle.size() > hay.size()) return std::nullopt;
  std::size_t pos = hay.find(needle, from);
  if (pos == std::u32string_view::npos) return std::nullopt;
  return pos;
}

// A window of `text` (anything indexable by code point, `n` long) around a
// match; see snippet_window.
template <class Text>
std::pair<std::string, std::vector<Span>> window_of(const Text& text, std::uint64_t n, std::uint64_t match_start,
                                                    std::uint64_t match_len, const std::vector<Span>& spans) {
  // A match at 100 of length 5 in a text of 200 gives the window 40 to 165. The comparison keeps
  // the unsigned subtraction from wrapping when the match lies near the beginning.
  const std::uint64_t from = match_start > kContext ? match_start - kContext : 0;
  const std::uint64_t to = std::min<std::uint64_t>(n, match_start + match_len + kContext);
  std::string out;
  std::vector<Span> translated;
  std::uint64_t written = 0;
  if (match_start > kContext) {
    out += kEllipsis;
    // The ellipsis is itself one code point of the snippet, so the match at 100 lands at 61 when
    // no mark before it is dropped.
    written = 1;
  }
  // Index of the span holding the last written code point, or kNone.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t last_span = kNone;
  std::size_t next_span = 0;
  // Needs spans that are sorted and disjoint, as merge_spans leaves them: next_span only moves
  // forward, past spans that end at or before i.
  for (std::uint64_t i = from; i < to; ++i) {
    while (next_span < spans.size() && spans[next_span].start + spans[next_span].len <= i) ++next_span;
    bool inside = next_span < spans.size() && spans[next_span].start <= i;
    char32_t cp = text(i);
    if (inside) {
      // A new output span opens when the index differs from the last one; its length then grows
      // with the code points copied.
      if (last_span != next_span) translated.push_back({written, 0});
      translated.back().len += 1;
      last_span = next_span;
    } else {
      // A dropped mark does not advance written, so later spans shift left with the text. Inside a
      // span marks stay, because they are part of what matched.
      if (cp == U'*' || cp == U'_' || cp == U'`') continue;
      last_span = kNone;
    }
    base::append_utf8(out, is_break(cp) ? U' ' : cp);
    ++written;
  }
  if (match_start + match_len + kContext < n) out += kEllipsis;
  return {std::move(out), std::move(translated)};
}

// The hit with its snippet and spans, the match placed at the first span.
HitMatch with_window(HitMatch hit, std::string snippet, std::vector<Span> spans) {
  hit.snippet = std::move(snippet);
  hit.spans = std::move(spans);
  // The caller's start counts from the beginning of the text, so the position is taken from the
  // translated span, which counts within the snippet.
  if (!hit.spans.empty()) {
    hit.match_start = hit.spans.front().start;
    hit.match_len = hit.spans.front().len;
  }
  return hit;
}

// Tests the high bit of eight bytes at once, then the remainder singly: 19 bytes take two words
// and three single bytes. memcpy reads the word without requiring alignment.
bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// The text part of match_prepared for an ASCII text and an ASCII query:
// the same answer, found on bytes.
std::optional<HitMatch> match_ascii_text(const PreparedQuery& q, std::string_view text, HitMatch hit) {
  // Folding changes bytes in place, so an offset found in folded is valid in text, from which the
  // snippet is cut with its capitals.
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto find = [&](const std::string& needle, std::size_t from = 0) -> std::optional<std::size_t> {
    const std::size_t pos = folded.find(needle, from);
    if (pos == std::string::npos) return std::nullopt;
    return pos;
  };
  std::uint64_t start = 0, len = 0;
  std::vector<Span> spans;
  if (auto pos = find(q.ascii_whole)) {
    hit.rank = 2;
    start = *pos;
    len = q.ascii_whole.size();
    spans = {{start, len}};
  } else if (!q.ascii_terms.empty()) {
    std::vector<Span> first;
    for (const std::string& term : q.ascii_terms) {
      auto pos = find(term);
      if (!pos) return std::nullopt;
      first.push_back({*pos, term.size()});
    }
    // After merging, the earliest span anchors the window: first occurrences at 200 and 50 put the
    // match at 50.
    first = merge_spans(std::move(first));
    hit.rank = 3;
    start = first.front().start;
    len = first.front().len;
    std::uint64_t window_start = start > kContext ? start - kContext : 0;
    std::uint64_t window_end = std::min<std::uint64_t>(folded.size(), start + len + kContext);
    for (const std::string& term : q.ascii_terms) {
      auto pos = find(term, window_start);
      // Terms that would be cut by the window's end get no span. With the anchor at 100 of length
      // 3 the window ends at 163, so a four-letter term at 160 is left out.
      if (pos && *pos + term.size() <= window_end) spans.push_back({*pos, term.size()});
    }
    spans = merge_spans(std::move(spans));
  } else {
    return std::nullopt;
  }
  auto [snippet, translated] = window_of(
      [&](std::uint64_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); }, text.size(), start,
      len, spans);
  return with_window(std::move(hit), std::move(snippet), std::move(translated));
}

// Expects a title already folded by fold_text but the text as it is. A title match wins over a
// text match, and within each the whole query wins over separate terms.
std::optional<HitMatch> match_prepared(const PreparedQuery& q, std::u32string_view title, std::string_view text,
                                       std::string_view listing_snippet) {
  // An empty needle would be found at position 0 of any title.
  if (q.whole.empty()) return std::nullopt;
  HitMatch hit;
  if (auto pos = find_in(title, q.whole)) {
    hit.rank = 0;
    hit.spans = {{*pos, q.whole.size()}};
  } else if (!q.terms.empty()) {
    if (auto spans = term_spans(title, q.terms)) {
      hit.rank = 1;
      hit.spans = std::move(*spans);
    }
  }
  // Spans are set only by a title match so far, so they tell whether the text still has to be
  // searched.
  if (!hit.spans.empty()) {
    hit.snippet = std::string(listing_snippet);
    hit.match_start = hit.spans.front().start;
    hit.match_len = hit.spans.front().len;
    return hit;
  }

  if (q.ascii && is_ascii(text)) return match_ascii_text(q, text, std::move(hit));

  std::u32string original;
  original.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) original.push_back(base::next_code_point(text, at));
  // Folding maps one code point to one code point, so positions found in folded also index
  // original, which supplies the snippet.
  std::u32string folded = original;
  // The same mapping as fold_text, which folded the query; if the two differed, equal words would
  // no longer compare equal.
  for (char32_t& cp : folded) {
    if (cp >= U'A' && cp <= U'Z') {
      cp = cp - U'A' + U'a';
    } else if (cp >= 0xC0) {
      cp = base::lower_code_point(cp);
    }
  }

  std::uint64_t start = 0, len = 0;
  std::vector<Span> spans;
  if (auto pos = find_in(folded, q.whole)) {
    hit.rank = 2;
    start = *pos;
    len = q.whole.size();
    spans = {{start, len}};
  } else if (!q.terms.empty()) {
    auto first = term_spans(folded, q.terms);
    if (!first) return std::nullopt;
    hit.rank = 3;
    start = first->front().start;
    len = first->front().len;
    std::uint64_t window_start = start > kContext ? start - kContext : 0;
    std::uint64_t window_end = std::min<std::uint64_t>(folded.size(), start + len + kContext);
    for (const std::u32string& term : q.terms) {
      auto pos = find_in(folded, term, window_start);
      if (pos && *pos + term.size() <= window_end) spans.push_back({*pos, term.size()});
    }
    spans = merge_spans(std::move(spans));
  } else {
    return std::nullopt;
  }
  auto [snippet, translated] = snippet_window(original, start, len, spans);
  return with_window(std::move(hit), std::move(snippet), std::move(translated));
}

}  // namespace

// "Foo bar" becomes the whole "foo bar" and the terms "foo" and "bar", with byte copies of all
// three.
PreparedQuery prepare_query(std::string_view query) {
  PreparedQuery out;
  out.whole = fold_text(base::trim(query));
  for (const std::string& term : query_terms(query)) out.terms.push_back(fold_text(term));
  auto narrow = [](const std::u32string& folded, std::string& bytes) {
    for (char32_t cp : folded) {
      if (cp >= 0x80) return false;
      bytes.push_back(static_cast<char>(cp));
    }
    return true;
  };
  out.ascii = narrow(out.whole, out.ascii_whole);
  for (const std::u32string& term : out.terms) {
    if (!out.ascii) break;
    out.ascii = narrow(term, out.ascii_terms.emplace_back());
  }
  // narrow may have stopped halfway through a string, so partial byte copies are discarded
  // together.
  if (!out.ascii) {
    out.ascii_whole.clear();
    out.ascii_terms.clear();
  }
  return out;
}

std::vector<std::string> query_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::size_t pos = 0;
  while (pos < query.size() && terms.size() < kMaxQueryTerms) {
    std::size_t run_start = pos;
    std::size_t run_end = pos;
    // run_end stays behind the last letter or digit while pos also passes the separator. "C++ api"
    // yields "c", then two empty runs for the second plus and the space, then "api".
    while (pos < query.size()) {
      std::size_t next = pos;
      if (!base::is_alphanumeric(base::next_code_point(query, next))) {
        pos = next;
        break;
      }
      pos = next;
      run_end = pos;
    }
    if (run_end == run_start) continue;
    std::string term = base::to_lower(query.substr(run_start, run_end - run_start));
    // Repeats are dropped before the size check of the outer loop, so they do not use up the term
    // limit.
    if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(std::move(term));
  }
  return terms;
}

// True exactly when query_terms would return at least one term, as both use the same character
// test.
bool has_letter_or_digit(std::string_view query) {
  std::size_t pos = 0;
  while (pos < query.size()) {
    if (base::is_alphanumeric(base::next_code_point(query, pos))) return true;
  }
  return false;
}

std::u32string fold_text(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = base::next_code_point(text, pos);
    if (cp >= U'A' && cp <= U'Z') {
      cp = cp - U'A' + U'a';
    } else if (cp >= 0xC0) {
      cp = base::lower_code_point(cp);
    }
    out.push_back(cp);
  }
  return out;
}

std::vector<Span> merge_spans(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.len < b.len; });
  std::vector<Span> out;
  for (const Span& span : spans) {
    // Touching spans join too: 0 of length 3 and 3 of length 2 become 0 of length 5.
    if (!out.empty() && span.start <= out.back().start + out.back().len) {
      // The maximum matters when a span lies inside the previous one, whose end must not move
      // back.
      std::uint64_t end = std::max(out.back().start + out.back().len, span.start + span.len);
      out.back().len = end - out.back().start;
    } else {
      out.push_back(span);
    }
  }
  return out;
}

// An empty term list gives an empty list rather than none, so callers that read the first span
// check for terms beforehand.
std::optional<std::vector<Span>> term_spans(std::u32string_view folded, const std::vector<std::u32string>& terms) {
  std::vector<Span> spans;
  spans.reserve(terms.size());
  for (const std::u32string& term : terms) {
    auto pos = find_in(folded, term);
    if (!pos) return std::nullopt;
    spans.push_back({*pos, term.size()});
  }
  return merge_spans(std::move(spans));
}

std::pair<std::string, std::vector<Span>> snippet_window(std::u32string_view text, std::uint64_t match_start,
                                                         std::uint64_t match_len, const std::vector<Span>& spans) {
  return window_of([&](std::uint64_t i) { return text[i]; }, text.size(), match_start, match_len, spans);
}

std::optional<HitMatch> hit_spans(std::string_view query, std::string_view title, std::string_view text,
                                  std::string_view listing_snippet) {
  return match_prepared(prepare_query(query), fold_text(title), text, listing_snippet);
}

std::optional<HitMatch> match_note(std::string_view query, std::string_view title,
                                   const std::vector<std::string_view>& texts, std::string_view listing_snippet) {
  return match_note(prepare_query(query), title, texts, listing_snippet);
}

// The order of texts outranks the match quality: a rank 3 match in the first text is returned even
// if a later text holds the whole query. With no texts, the title is not tried either.
std::optional<HitMatch> match_note(const PreparedQuery& q, std::string_view title,
                                   const std::vector<std::string_view>& texts, std::string_view listing_snippet) {
  std::u32string folded_title = fold_text(title);
  for (std::string_view text : texts) {
    if (auto hit = match_prepared(q, folded_title, text, listing_snippet)) return hit;
  }
  return std::nullopt;
}

std::string strip_html_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    std::size_t open = text.find("<!--");
    if (open == std::string_view::npos) {
      out += text;
      break;
    }
    out += text.substr(0, open);
    // Starts after the opening mark, so the dashes of "<!-->" do not also close the comment.
    std::size_t close = text.find("-->", open + 4);
    if (close == std::string_view::npos) break;
    text.remove_prefix(close + 3);
  }
  return out;
}

std::string fallback_snippet(std::string_view text) {
  std::string flat = strip_html_comments(text);
  for (char& c : flat) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  // Trimming comes after stripping and flattening, so blanks left at the front by a removed
  // comment do not count towards the limit. The view points into flat.
  std::string_view trimmed = base::trim(flat);
  std::size_t pos = 0;
  std::size_t count = 0;
  // Stepping by code points keeps the cut from splitting a multi-byte character.
  while (pos < trimmed.size() && count < kFallbackLen) {
    base::next_code_point(trimmed, pos);
    ++count;
  }
  std::string out(trimmed.substr(0, pos));
  if (pos < trimmed.size()) out += kEllipsis;
  return out;
}

HitMatch fallback_match(std::string_view text) {
  HitMatch hit;
  hit.rank = 4;
  hit.snippet = fallback_snippet(text);
  return hit;
}

bool folder_searchable(std::string_view folder_id, bool unrestricted) {
  auto at_or_below = [&](std::string_view top) {
    // The slash test keeps a folder such as "Trashcan" from counting as below "Trash".
    return folder_id == top || (folder_id.size() > top.size() && folder_id.starts_with(top) && folder_id[top.size()] == '/');
  };
  if (at_or_below("Trash")) return false;
  if (!unrestricted && at_or_below("chats")) return false;
  return true;
}

std::size_t candidate_count(std::size_t limit) {
  // Testing the limit first also avoids overflow in the product. 20 gives 100, 101 gives 500, 600
  // gives 600 and 0 gives 1.
  std::size_t upper = limit > 100 ? 500 : 5 * limit;
  return std::max(upper, std::max<std::size_t>(limit, 1));
}

// The id settles ties in rank and time, so the order of different notes does not depend on the
// order in which they were found.
bool hit_before(const SearchHit& a, const SearchHit& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return a.id < b.id;
}

void sort_hits(std::vector<SearchHit>& hits) { std::stable_sort(hits.begin(), hits.end(), hit_before); }

}  // namespace search
