// A note's PDF copy: the Markdown reduced to plain text, and the PDF read
// back with poppler (its text and its pages).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "documents/note_pdf_export.h"
#include "documents/note_pdf_text.h"
#include "documents_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using documents::export_note_pdf_bytes;
using documents::note_plain_text;

TEST(NotePlainText, MarkdownBecomesThePrintedText) {
  struct Case {
    const char* name;
    std::string title;
    std::string markdown;
    std::string text;
  };
  // The text is the title, a blank line and the body, closed by one line feed. In the case of the
  // blank runs, the four line feeds between "one" and "two" shrink to two, which is one blank
  // line. Inside the code fence the spaces before a line stay and only those at its end go.
  const std::vector<Case> cases = {
      {"title heading dropped, link keeps its words", "Groceries", "# Groceries\n- [milk](list.md)\n",
       "Groceries\n\n\u2022 milk\n"},
      {"title matched without ASCII case", "Plan", "\n\n## PLAN\nfirst\n", "Plan\n\nfirst\n"},
      {"only the first line is compared", "T", "intro\nT\n", "T\n\nintro\nT\n"},
      {"code keeps its marks and indentation", "C", "```sh\n  # not a heading\n  **x** `y`   \n```\nafter",
       "C\n\n  # not a heading\n  **x** `y`\nafter\n"},
      {"blank runs shrink, ends vanish", "B", "\n\none\n\n\n\ntwo\n\n\n", "B\n\none\n\ntwo\n"},
      {"emphasis inside words and breaks", "E", "snake__case **bold** ~~gone~~ a<br>b<br/>c",
       "E\n\nsnakecase bold gone a b c\n"},
      {"hash tags lose their marks", "H", "#idea here", "H\n\nidea here\n"},
      {"other list markers stay", "L", "+ plus\n1. one\n> quote\n| a | b |\n* star",
       "L\n\n+ plus\n1. one\n> quote\n| a | b |\n\u2022 star\n"},
      {"images keep their alt text", "I", "see ![diagram](d.png) and [](empty)x", "I\n\nsee diagram and x\n"},
      {"carriage returns are line ends", "R", "a\r\nb\rc", "R\n\na\nb\nc\n"},
      {"an empty body prints the title", "Only", "", "Only\n"},
      {"no title, body alone", "", "just text", "just text\n"},
  };
  for (const Case& c : cases) {
    auto text = note_plain_text(c.title, c.markdown);
    ASSERT_TRUE(text) << c.name << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.name;
  }
  // The second pair is not empty as a source, but spaces, line ends and a code fence with nothing
  // in it leave nothing to print, which counts as the same failure.
  for (auto [title, markdown] : {std::pair{"", ""}, std::pair{"  ", "\n \n```\n```\n"}}) {
    auto empty = note_plain_text(title, markdown);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), documents::kEmptyPdfSource);
  }
}

TEST(NotePdfExport, APdfWithTheTextOnAsManyPagesAsItNeeds) {
  testing_support::TempDir vault;
  // No runtime folder is given, so this is the plain copy and the themed renderer plays no part.
  auto short_pdf = export_note_pdf_bytes(vault.path(), std::nullopt, "Groceries", "# Groceries\n- [milk](list.md)\n");
  ASSERT_TRUE(short_pdf) << short_pdf.error();
  EXPECT_TRUE(short_pdf->starts_with("%PDF-"));
  auto pages = documents_test::pdf_page_texts(*short_pdf);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_NE(pages->front().find("Groceries"), std::string::npos);
  EXPECT_NE(pages->front().find("milk"), std::string::npos);
  // The link's target is dropped when the Markdown is reduced, so only its words reach the page.
  EXPECT_EQ(pages->front().find("list.md"), std::string::npos);

  // 150 numbered lines and a long unbroken word: wrapped and carried over
  // several pages, nothing lost at a page's foot.
  std::string body;
  for (int i = 1; i <= 150; ++i) body += "line " + std::to_string(i) + "\n";
  body += std::string(400, 'w') + "\nlast line\n";
  auto long_pdf = export_note_pdf_bytes(vault.path(), std::nullopt, "Long", body);
  ASSERT_TRUE(long_pdf) << long_pdf.error();
  auto long_pages = documents_test::pdf_page_texts(*long_pdf);
  ASSERT_TRUE(long_pages);
  EXPECT_GE(long_pages->size(), 3u);
  std::string all;
  // The added line feed ends a page's last line in case its text does not, so the search below
  // also finds lines at a page's foot.
  for (const auto& page : *long_pages) all += page + "\n";
  for (int i = 1; i <= 150; ++i) {
    EXPECT_NE(all.find("line " + std::to_string(i) + "\n"), std::string::npos) << i;
  }
  EXPECT_NE(long_pages->back().find("last line"), std::string::npos);

  auto empty = export_note_pdf_bytes(vault.path(), std::nullopt, "", "  \n");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), documents::kEmptyPdfSource);
}

// The exporter lays the text out a paragraph at a time; its pages must be
// byte for byte those of the whole text laid out at once: the same breaks
// within and across pages, the same places, the same title, the same
// direction for lines that have none of their own.
TEST(NotePdfExport, PagesAreThoseOfTheWholeTextLaidOutAtOnce) {
  std::string numbered = "Numbered\n\n";
  for (int i = 1; i <= 120; ++i) numbered += "line " + std::to_string(i) + "\n";
  std::string long_paragraph = "Long\n\nbefore\n";
  for (int i = 1; i <= 1500; ++i) long_paragraph += "word" + std::to_string(i) + " ";
  long_paragraph += "\nafter\n";
  // An x, a hundred line feeds and a y: the y lands on a later page only if empty lines take up
  // height like others.
  std::string blank_run = "x";
  for (int i = 0; i < 100; ++i) blank_run += "\n";
  blank_run += "y\n";
  struct Case {
    const char* name;
    std::string text;
    bool bold_first_line;
  };
  // In the case with every kind of paragraph end, the carriage return ends a paragraph but not the
  // title's look. Bold runs to the first line feed, 16 bytes in, so it covers both "Head" and
  // "still title".
  const std::vector<Case> cases = {
      {"a title and lines over three pages", numbered, true},
      {"a paragraph longer than a page", long_paragraph, true},
      {"an unbroken word longer than a page", "W\n\n" + std::string(3000, 'w') + "\nend\n", true},
      {"blank lines across a page's foot", blank_run, false},
      {"lines with no direction of their own follow the last that had one",
       "T\n\n\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\n123 - 456\n\n(1) [2]\nplain words\n42, 7\n"
       "\u0645\u0631\u062d\u0628\u0627 7\n- 8 -\n",
       true},
      {"every kind of paragraph end, the title's look up to the first line feed",
       "Head\rstill title\nsecond\u2029third\r\nfourth\rfifth", true},
      {"tabs and no final line end", "a\tb\tc\n\td", false},
      {"a title alone", "Only\n", true},
      {"nothing at all", "", false},
  };
  for (const Case& c : cases) {
    auto pdf = documents::typeset_text_pdf("Title", c.text, c.bold_first_line);
    ASSERT_TRUE(pdf) << c.name << ": " << pdf.error();
    const std::string expected = documents_test::whole_layout_pdf("Title", c.text, c.bold_first_line);
    const auto pages = documents_test::pdf_page_texts(*pdf);
    const auto expected_pages = documents_test::pdf_page_texts(expected);
    // Both have to be readable before they are dereferenced; two unreadable PDFs must not pass as
    // equal.
    ASSERT_TRUE(pages && expected_pages) << c.name;
    EXPECT_EQ(*pages, *expected_pages) << c.name;
    // Equal page texts could still hide other places or fonts, so the bytes are compared as well,
    // without the creation time, which may differ by a second. EXPECT_TRUE around the comparison
    // keeps a failure from printing two whole PDFs.
    EXPECT_TRUE(documents_test::without_creation_date(*pdf) == documents_test::without_creation_date(expected))
        << c.name << ": the drawing differs";
  }
}

// A NUL in a note does not end its PDF: what follows it is printed.
TEST(NotePdfExport, TextAfterANulIsKept) {
  // The length is given because a string made from the literal alone would stop at the NUL. It
  // counts 6 + 1 + 3 + 1 + 5 + 1 + 4 + 1 = 22 bytes, the NUL among them.
  auto pdf = documents::typeset_text_pdf("Title", std::string("before\nmid\0after\nlast\n", 22), false);
  ASSERT_TRUE(pdf) << pdf.error();
  const auto pages = documents_test::pdf_page_texts(*pdf);
  ASSERT_TRUE(pages && pages->size() == 1);
  const std::string& text = pages->front();
  EXPECT_NE(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("after"), std::string::npos) << text;
  EXPECT_NE(text.find("last"), std::string::npos) << text;
}

// A long note read back: every line once, in order, pages full to their
// foot and a long paragraph carried over from one page to the next.
TEST(NotePdfExport, ALongNoteReadsBackInOrder) {
  std::string markdown = "# Journal\n\n";
  std::vector<std::string> expected;
  for (int i = 1; i <= 90; ++i) {
    // The closing "end", like the closing "w" further down, keeps one token from being part of
    // another: "w1w" is not in "w11w". The search for second copies relies on that.
    expected.push_back("entry" + std::to_string(i) + "end");
    markdown += "- **" + expected.back() + "**\n";
  }
  markdown += "\n";
  for (int i = 1; i <= 900; ++i) {
    expected.push_back("w" + std::to_string(i) + "w");
    markdown += expected.back() + " ";
  }
  markdown += "\n\nclosing line\n";
  expected.push_back("closing line");
  testing_support::TempDir vault;
  auto pdf = export_note_pdf_bytes(vault.path(), std::nullopt, "Journal", markdown);
  ASSERT_TRUE(pdf) << pdf.error();
  auto pages = documents_test::pdf_page_texts(*pdf);
  ASSERT_TRUE(pages);
  ASSERT_GE(pages->size(), 4u);
  EXPECT_TRUE(pages->front().starts_with("Journal")) << pages->front().substr(0, 40);
  std::string all;
  std::vector<std::size_t> page_starts;
  for (const auto& page : *pages) {
    // Notes where each page begins in the joined text, before the page is added, so an offset can
    // be traced back to its page.
    page_starts.push_back(all.size());
    all += page + "\n";
  }
  std::size_t at = 0;
  std::vector<std::size_t> found;
  for (const std::string& token : expected) {
    // Each search starts where the last match ended, so a token that comes too early is not found
    // and the order is checked along with the presence.
    const auto next = all.find(token, at);
    ASSERT_NE(next, std::string::npos) << token << " is missing or out of order";
    found.push_back(next);
    at = next + token.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Starting one byte after the match skips the match itself and catches a second copy further
    // on.
    EXPECT_EQ(all.find(expected[i], found[i] + 1), std::string::npos) << expected[i] << " is printed twice";
  }
  // Counts the page starts at or before the offset, which is the page's number from 1. With starts
  // at 0, 500 and 900, the offset 600 gives 2.
  const auto page_of = [&](std::size_t offset) {
    return std::upper_bound(page_starts.begin(), page_starts.end(), offset) - page_starts.begin();
  };
  // The 90 list entries fill indexes 0 to 89 and the 900 words 90 to 989, so these two are the
  // first and the last word of the long paragraph.
  EXPECT_LT(page_of(found[90]), page_of(found[90 + 899])) << "the long paragraph fits on one page";
  // No page is left short: each but the last holds at least 35 lines.
  for (std::size_t i = 0; i + 1 < pages->size(); ++i) {
    EXPECT_GE(std::count((*pages)[i].begin(), (*pages)[i].end(), '\n'), 35) << "page " << i + 1;
  }
}

TEST(NotePdfExport, TheSizeLimitHoldsAtItsByte) {
  auto whole = documents::typeset_text_pdf("T", "T\n\nbody\n", true);
  ASSERT_TRUE(whole) << whole.error();
  // The limit is inclusive: a document of exactly that size passes, and with one byte less allowed
  // it fails.
  auto exact = documents::typeset_text_pdf("T", "T\n\nbody\n", true, whole->size());
  ASSERT_TRUE(exact) << exact.error();
  // The same document but for its creation second: the same size.
  EXPECT_EQ(exact->size(), whole->size());
  auto over = documents::typeset_text_pdf("T", "T\n\nbody\n", true, whole->size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), documents::kPdfTooLarge);
}

// The themed renderer is asked only with a runtime folder; its copy is taken
// as it comes, and its failure becomes one line on standard error and the
// plain copy.
TEST(NotePdfExport, TheThemedCopyComesFirstAndItsFailureFallsBackToPlain) {
  testing_support::TempDir vault;
  struct Case {
    const char* name;
    std::optional<fs::path> runtime;
    // Has three states: no value when there is nothing to run, a finished PDF, or an error with
    // its sentence.
    documents::ThemedPdf answer;
    bool themed;
    std::string said;
  };
  const fs::path runtime = "/app/share/velkin/orlet-runtime";
  // In the first case the renderer would have an answer ready, so a plain result shows that it was
  // not asked. "Nothing to run" is no failure and says nothing, while a real failure prints its
  // one line.
  const std::vector<Case> cases = {
      {"no runtime", std::nullopt, std::string("%PDF-themed"), false, ""},
      {"nothing to run", runtime, std::nullopt, false, ""},
      {"a themed copy", runtime, std::string("%PDF-themed"), true, ""},
      {"a failure", runtime, base::fail(std::string("themed PDF renderer: no fonts")), false,
       "themed PDF export unavailable, using plain text: themed PDF renderer: no fonts\n"},
  };
  for (const Case& c : cases) {
    int asked = 0;
    documents::ThemedPdfRenderer themed = [&](const fs::path& vault_root, const fs::path& runtime_root,
                                                        std::string_view title, std::string_view markdown) {
      ++asked;
      EXPECT_EQ(vault_root, vault.path());
      EXPECT_EQ(runtime_root, runtime);
      // The renderer is handed the title and the Markdown as they came in, not the plain text made
      // from them.
      EXPECT_EQ(title, "N");
      EXPECT_EQ(markdown, "body");
      return c.answer;
    };
    testing::internal::CaptureStderr();
    auto pdf = export_note_pdf_bytes(vault.path(), c.runtime, "N", "body", themed);
    // Ends the capture before the ASSERT below can leave the test, since GoogleTest allows only
    // one capture of standard error at a time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.name;
    EXPECT_EQ(asked, c.runtime ? 1 : 0) << c.name;
    ASSERT_TRUE(pdf) << c.name << ": " << pdf.error();
    EXPECT_EQ(*pdf == "%PDF-themed", c.themed) << c.name;
    EXPECT_TRUE(pdf->starts_with("%PDF-")) << c.name;
  }
  // A themed failure is never the caller's: an empty note still fails with
  // the plain copy's sentence.
  testing::internal::CaptureStderr();
  // Title and body are both empty, so the plain copy has nothing to fall back on. The error must
  // be its own and not the renderer's "broken".
  auto empty = export_note_pdf_bytes(vault.path(), runtime, "", "",
                                     [](const fs::path&, const fs::path&, std::string_view, std::string_view) {
                                       return documents::ThemedPdf(base::fail(std::string("broken")));
                                     });
  (void)testing::internal::GetCapturedStderr();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), documents::kEmptyPdfSource);
}

}  // namespace
