/*
 * Checks the matching rules that turn a query and a note's title and texts into a ranked hit, then
 * the filtering, ordering and JSON output of those hits. A query is folded to lower case and split
 * into terms; the title is tried first, then the texts in order, and the result carries a rank, a
 * snippet and highlight spans. Spans are pairs of start and length, counted in code points of the
 * string they mark: the title for ranks 0 and 1, the snippet for ranks 2 and 3. The tests share no
 * state, so each can run alone.
 */
#include <gtest/gtest.h>

#include "search/search_match.h"
#include "search/search_results.h"

namespace {

using search::HitMatch;
using search::Span;

TEST(QueryTerms, SplitLowerDeduplicateAndCap) {
  EXPECT_EQ(search::query_terms("Apple-Pie"), (std::vector<std::string>{"apple", "pie"}));
  // Duplicates are dropped after folding, so "ÄRGER" and "ärger" leave one term, at the place of
  // the first.
  EXPECT_EQ(search::query_terms("ÄRGER über Straße, ärger!"), (std::vector<std::string>{"ärger", "über", "straße"}));
  EXPECT_EQ(search::query_terms("한국어 数据库 مرحبا x²"), (std::vector<std::string>{"한국어", "数据库", "مرحبا", "x²"}));
  EXPECT_TRUE(search::query_terms("!! -- ??").empty());
  std::string many;
  for (int i = 0; i < 20; ++i) many += "w" + std::to_string(i) + " ";
  auto terms = search::query_terms(many);
  // Twenty distinct words go in and the first sixteen stay, w0 to w15; later ones are ignored, not
  // an error.
  ASSERT_EQ(terms.size(), 16u);
  EXPECT_EQ(terms.back(), "w15");
  EXPECT_TRUE(search::has_letter_or_digit("--e--"));
  EXPECT_FALSE(search::has_letter_or_digit("!! ?"));
}

TEST(FoldText, KeepsOneCodePointPerCodePoint) {
  EXPECT_EQ(search::fold_text("ÄRGER Café"), U"ärger café");
  // Full lowercasing turns İ into i plus a combining dot, which would give three code points here
  // and shift every offset after it against the original text.
  EXPECT_EQ(search::fold_text("İx").size(), 2u);  // no expansion to two code points
}

TEST(MergeSpans, SortsAndJoinsOverlappingAndTouching) {
  // {0,3} ends at 3, where {3,2} starts, so touching spans join into {0,5}. {10,2} and {11,5}
  // overlap and cover 10 up to 16, hence {10,6}.
  EXPECT_EQ(search::merge_spans({{10, 2}, {0, 3}, {3, 2}, {11, 5}, {20, 1}}),
            (std::vector<Span>{{0, 5}, {10, 6}, {20, 1}}));
}

TEST(HitSpans, TitleRanksCountCodePoints) {
  auto hit = search::hit_spans("ÄRGER", "Mein Ärger heute", "body", "listing");
  ASSERT_TRUE(hit);
  // Rank 0 is the whole query found in the title. The snippet is then the listing text as passed
  // in, while the spans point into the title.
  EXPECT_EQ(hit->rank, 0);
  EXPECT_EQ(hit->spans, (std::vector<Span>{{5, 5}}));
  EXPECT_EQ(hit->snippet, "listing");
  EXPECT_EQ(hit->match_start, 5u);
  EXPECT_EQ(hit->match_len, 5u);

  // Accented letters before the match count once each, not per byte.
  hit = search::hit_spans("lait", "Café crème au lait", "", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->spans, (std::vector<Span>{{14, 4}}));

  hit = search::hit_spans("mail e", "E-Mail tips", "", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rank, 1);
  // Spans come in text order, not query order: "e" at 0 precedes "mail" at 2 although the query
  // names "mail" first.
  EXPECT_EQ(hit->spans, (std::vector<Span>{{0, 1}, {2, 4}}));
}

TEST(HitSpans, TextRanksAndNoMatch) {
  auto hit = search::hit_spans("e-mail", "Mail", "send an e-mail now", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rank, 2);
  EXPECT_EQ(hit->snippet, "send an e-mail now");
  // When the whole query matches, only that stretch is marked; the "e" in "send" gets no span of
  // its own.
  EXPECT_EQ(hit->spans, (std::vector<Span>{{8, 6}}));

  hit = search::hit_spans("e-mail", "Post", "mail is slow, e is a letter", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rank, 3);
  // Rank 3 needs every term somewhere in the text but marks just the first occurrence of each, so
  // the letters "e" in "letter" stay unmarked.
  EXPECT_EQ(hit->spans, (std::vector<Span>{{0, 4}, {14, 1}}));
  EXPECT_EQ(hit->match_start, 0u);

  EXPECT_FALSE(search::hit_spans("zebra", "Post", "nothing here", "s"));
  EXPECT_FALSE(search::hit_spans("   ", "Post", "nothing here", "s"));
  // Punctuation only: no terms, so only the whole query can match.
  EXPECT_FALSE(search::hit_spans("!!", "Post", "a ! b !", "s"));
  hit = search::hit_spans("!!", "Post", "wow!! yes", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rank, 2);
}

TEST(HitSpans, SnippetWindowCutsAroundTheMatch) {
  // 100 code points of filler, then the match: the window starts at 40.
  std::string filler;
  for (int i = 0; i < 100; ++i) filler += (i % 2 ? "é" : "x");
  std::string body = filler;
  body.append("target").append(200, 'z');
  // The match starts at 100 and the window keeps 60 code points on either side, so it begins at
  // 40. The leading ellipsis counts as one code point, which puts the span at 1 + 60 = 61.
  auto hit = search::hit_spans("target", "T", body, "s");
  ASSERT_TRUE(hit);
  std::string expected = "\u2026";
  for (int i = 40; i < 100; ++i) expected += (i % 2 ? "é" : "x");
  expected.append("target").append(60, 'z').append("\u2026");
  EXPECT_EQ(hit->snippet, expected);
  EXPECT_EQ(hit->spans, (std::vector<Span>{{61, 6}}));

  std::string near_start(60, 'x');
  near_start.append("target");
  hit = search::hit_spans("target", "T", near_start, "s");
  ASSERT_TRUE(hit);
  // With the match at 60 the window reaches back exactly to 0, so nothing is cut and no ellipsis
  // is added.
  EXPECT_EQ(hit->snippet, near_start);
  EXPECT_EQ(hit->match_start, 60u);
}

TEST(HitSpans, MarkupOutsideSpansIsDroppedAndBreaksBecomeSpaces) {
  auto hit = search::hit_spans("word", "T", "a **bold**\tword_x", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, "a bold wordx");
  // The match sits at 11 in the raw text. Four asterisks before it are dropped and the tab becomes
  // one space, so the span has to move to 7 to fit the snippet.
  EXPECT_EQ(hit->spans, (std::vector<Span>{{7, 4}}));
  hit = search::hit_spans("a*b", "T", "x a*b y", "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, "x a*b y");
  EXPECT_EQ(hit->spans, (std::vector<Span>{{2, 3}}));
}

TEST(MatchNote, FirstTextThatMatchesDecides) {
  // A rank-3 match in the body wins over a rank-2 match in the front matter.
  auto hit = search::match_note("red apple", "T", {"apple and red", "tags: red apple"}, "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rank, 3);
  hit = search::match_note("red apple", "T", {"nothing", "tags: red apple"}, "s");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rank, 2);
  EXPECT_FALSE(search::match_note("red apple", "T", {"nothing"}, "s"));
}

// An ASCII text and query are matched on bytes; the answer must be the one
// the code-point path gives: ranks, spans, windows cut on either side,
// markup dropped, terms outside the window, a query folded from a
// non-ASCII letter (the Kelvin sign lowers to "k").
TEST(MatchNote, AsciiTextsAnswerAsTheCodePointPathDoes) {
  const std::string long_text = std::string(200, 'a') + " Docker *run* the_container " + std::string(150, 'b') +
                                " image\tLIST\nfiles " + std::string(90, 'c') + " docker";
  struct Case {
    std::string query, title, text;
  };
  const std::vector<Case> cases = {
      {"docker", "", long_text},
      {"docker container", "", long_text},
      {"container image", "", long_text},
      {"files docker", "x", long_text},
      {"the_container", "", long_text},
      {"DOCKER run", "Run", long_text},
      {"\u212Aey", "", "the key is Key"},
      {"missing", "", long_text},
      {"docker missing", "", long_text},
      {"!!", "", "a !! b"},
      {"short", "", "short"},
  };
  for (const Case& c : cases) {
    const search::PreparedQuery fast = search::prepare_query(c.query);
    search::PreparedQuery slow = fast;
    // Clearing the flag sends the same prepared query down the code-point path, so any difference
    // below comes from the path alone.
    slow.ascii = false;
    auto got = search::match_note(fast, c.title, {c.text}, "listing");
    auto want = search::match_note(slow, c.title, {c.text}, "listing");
    ASSERT_EQ(got.has_value(), want.has_value()) << c.query;
    if (!got) continue;
    EXPECT_EQ(got->rank, want->rank) << c.query;
    EXPECT_EQ(got->snippet, want->snippet) << c.query;
    EXPECT_EQ(got->spans, want->spans) << c.query;
    EXPECT_EQ(got->match_start, want->match_start) << c.query;
    EXPECT_EQ(got->match_len, want->match_len) << c.query;
  }
  // The flag describes the folded query: the Kelvin sign has become a plain "k" by then, whereas
  // "ä" stays outside ASCII.
  EXPECT_TRUE(search::prepare_query("docker \u212Aey").ascii);
  EXPECT_FALSE(search::prepare_query("ärger").ascii);
}

TEST(Fallback, CommentsBreaksAndLength) {
  EXPECT_EQ(search::strip_html_comments("a<!-- x -->b<!-- y -->c"), "abc");
  // A comment that is never closed swallows the rest of the text.
  EXPECT_EQ(search::strip_html_comments("keep <!-- open forever"), "keep ");
  EXPECT_EQ(search::fallback_snippet("  one\ttwo\nthree<!-- gone "), "one two three");
  std::string longer;
  for (int i = 0; i < 150; ++i) longer += "é";
  std::string cut;
  for (int i = 0; i < 140; ++i) cut += "é";
  EXPECT_EQ(search::fallback_snippet(longer), cut + "\u2026");
  // Exactly 140 code points fit uncut; the ellipsis appears only once something has been removed.
  EXPECT_EQ(search::fallback_snippet(cut), cut);
  HitMatch hit = search::fallback_match("body");
  // Rank 4 sorts after every real match, for notes where no matching text can be shown.
  EXPECT_EQ(hit.rank, 4);
  EXPECT_TRUE(hit.spans.empty());
}

TEST(SearchRules, FoldersCandidatesAndOrder) {
  struct Case {
    const char* folder;
    bool unrestricted;
    bool searchable;
  };
  // A folder rule covers the name itself and paths below it, so "Trashy" and "notes/chats" are
  // unaffected. Being unrestricted opens "chats" but not "Trash".
  for (const Case& c : {Case{"Trash", false, false}, Case{"Trash/x", true, false}, Case{"Trashy", false, true},
                        Case{"chats", false, false}, Case{"chats/a", false, false}, Case{"chats/a", true, true},
                        Case{"", false, true}, Case{"notes/chats", false, true}}) {
    EXPECT_EQ(search::folder_searchable(c.folder, c.unrestricted), c.searchable) << c.folder;
  }
  // Five candidates per wanted result, held between 1 and 500: 7 gives 35, while 200 would give
  // 1000 and is capped.
  EXPECT_EQ(search::candidate_count(0), 1u);
  EXPECT_EQ(search::candidate_count(1), 5u);
  EXPECT_EQ(search::candidate_count(7), 35u);
  EXPECT_EQ(search::candidate_count(100), 500u);
  EXPECT_EQ(search::candidate_count(200), 500u);

  auto hit = [](std::string id, std::uint8_t rank, std::int64_t at) {
    search::SearchHit h;
    h.id = std::move(id);
    h.rank = rank;
    h.updated_at = at;
    return h;
  };
  std::vector<search::SearchHit> hits{hit("b", 2, 5), hit("ab", 1, 1), hit("a", 1, 1), hit("c", 1, 9)};
  search::sort_hits(hits);
  std::vector<std::string> order;
  for (const auto& h : hits) order.push_back(h.id);
  // Lower rank comes first, then the newer time, then the smaller id. "b" is newer than "a" yet
  // goes last because of its rank, and "a" beats "ab" only by id.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "ab", "b"}));
}

TEST(SearchResults, SerializesCompactInKeyOrder) {
  search::SearchHit h;
  h.id = "01ABC";
  h.title = "Tïtle \"q\"";
  h.folder_id = "notes";
  h.rank = 2;
  h.snippet = "snip";
  h.match_start = 3;
  h.match_len = 5;
  h.spans = {{3, 5}, {12, 4}};
  h.updated_at = -7;
  // Non-ASCII letters are written as they are, quotes are escaped, and each span becomes a
  // two-number array.
  EXPECT_EQ(search::serialize_search_results({h}),
            R"([{"id":"01ABC","title":"Tïtle \"q\"","folderId":"notes","kind":"note","rank":2,"snippet":"snip",)"
            R"("matchStart":3,"matchLen":5,"spans":[[3,5],[12,4]],"updatedAt":-7}])");
  EXPECT_EQ(search::serialize_search_results({}), "[]");
}

}  // namespace
