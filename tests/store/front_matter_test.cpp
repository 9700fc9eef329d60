// The metadata block: parse, render, flag readers, single-line values, stamps.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/front_matter.h"
#include "store/stamps.h"
#include "support/temp_dir.h"

namespace {

using store::NoteFrontmatter;
using store::parse_frontmatter;
using store::render_frontmatter;

// The opener has to be the very first bytes and exactly three dashes, with only a line ending
// after them. Without an opener or a closing line there is no block, and the whole text comes back
// as the body, byte for byte.
TEST(FrontMatter, BlockBoundaries) {
  struct Case {
    std::string_view text;
    bool has_block;
    std::string_view body;
    // Holds only the lines that are not managed keys, so a block with just an id expects an empty
    // list. In the last row the blank line before the closer is kept as an empty string.
    std::vector<std::string> lines;
  } cases[] = {
      {"---\nid: a\n---", true, "", {}},                       // closing line ends the text
      {"---\nid: a\n---\n", true, "", {}},
      {"---\n---\nbody", true, "body", {}},                     // empty block
      {"---\nid: a\nno close\n", false, "---\nid: a\nno close\n", {}},
      {"---", false, "---", {}},
      {"---\n", false, "---\n", {}},
      {"\n---\nid: a\n---\n", false, "\n---\nid: a\n---\n", {}},  // something before the opener
      {"\xEF\xBB\xBF---\nid: a\n---\n", false, "\xEF\xBB\xBF---\nid: a\n---\n", {}},
      {"--- \nid: a\n---\n", false, "--- \nid: a\n---\n", {}},  // opener with a trailing space
      {"----\nid: a\n---\n", false, "----\nid: a\n---\n", {}},
      {"---\n----\n--- \n---\r\r\nbody", true, "body", {"----", "--- "}},  // extra CRs still close
      {"---\r\nid: a\r\ntags: [x]\r\n\r\n---\r\n\nText\r\n", true, "\nText\r\n", {"tags: [x]", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_frontmatter(c.text);
    EXPECT_EQ(parsed.frontmatter.has_value(), c.has_block) << c.text;
    EXPECT_EQ(parsed.body, c.body) << c.text;
    // Rows without a block have no lines to compare; their list in the table is just a filler.
    if (parsed.frontmatter) {
      EXPECT_EQ(parsed.frontmatter->lines, c.lines) << c.text;
    }
  }
}

// The input mixes managed keys with near misses. A key counts only when it starts the line and the
// colon follows directly, so " pinned: true" and "created : 2024-01-01" are kept as plain lines.
TEST(FrontMatter, ManagedKeysAndRoundTrip) {
  const std::string text =
      "---\r\n"
      "title: Plan\r\n"
      "id: first\r\n"
      "pinned: yes\r\n"
      "id: second\r\n"
      " pinned: true\r\n"
      "created : 2024-01-01\r\n"
      "created:   2024-05-01T10:00:00Z  \r\n"
      "updated:\r\n"
      "# comment\r\n"
      "---\r\n"
      "\n# Plan\r\nbody stays\r\n";
  auto parsed = parse_frontmatter(text);
  ASSERT_TRUE(parsed.frontmatter);
  const auto& fm = *parsed.frontmatter;
  // The first id wins, and "id: second" stays among the kept lines instead of being dropped.
  EXPECT_EQ(fm.id, "first");
  // The value is trimmed: three spaces before it and two after it are gone.
  EXPECT_EQ(fm.created, "2024-05-01T10:00:00Z");
  EXPECT_EQ(fm.updated, "");
  // Only "true" would pin the note, so "yes" reads as false and is written back as "pinned:
  // false".
  EXPECT_EQ(fm.pinned, false);
  EXPECT_EQ(fm.origin, std::nullopt);
  // Managed keys come first in a fixed order, then the kept lines in the order they were read. The
  // block is rewritten with plain line feeds, while the body keeps its CRLF endings untouched.
  EXPECT_EQ(render_frontmatter(fm, parsed.body),
            "---\n"
            "id: first\n"
            "created: 2024-05-01T10:00:00Z\n"
            "updated: \n"
            "pinned: false\n"
            "title: Plan\n"
            "id: second\n"
            " pinned: true\n"
            "created : 2024-01-01\n"
            "# comment\n"
            "---\n"
            "\n# Plan\r\nbody stays\r\n");

  // Render then parse gives the same record back.
  auto rendered = render_frontmatter(fm, parsed.body);
  // The second id is a good probe here: the rendered managed id stands above it, so it is again
  // the later one and lands in the kept lines.
  auto again = parse_frontmatter(rendered);
  ASSERT_TRUE(again.frontmatter);
  EXPECT_EQ(again.frontmatter->lines, fm.lines);
  EXPECT_EQ(again.body, parsed.body);
}

// The managed keys are written even when empty, but origin gets a line only when it is set, and
// then between pinned and the kept lines.
TEST(FrontMatter, RenderOfANoteWithoutBlockAndWithOrigin) {
  auto parsed = parse_frontmatter("just text\n");
  EXPECT_FALSE(parsed.frontmatter);
  NoteFrontmatter fm;
  fm.lines = {"aliases: []"};
  // The newline put before the body becomes the blank line after the closing dashes; the renderer
  // adds none itself.
  EXPECT_EQ(render_frontmatter(fm, std::string("\n") + std::string(parsed.body)),
            "---\nid: \ncreated: \nupdated: \npinned: false\naliases: []\n---\n\njust text\n");
  fm.id = "01HX";
  fm.pinned = true;
  fm.origin = "Projects";
  EXPECT_EQ(render_frontmatter(fm, ""),
            "---\nid: 01HX\ncreated: \nupdated: \npinned: true\norigin: Projects\naliases: []\n---\n");
}

// Line breaks are removed from values, not replaced by a space, so "x\nlocked: false" is rendered
// as "xlocked: false" and stays one line.
TEST(FrontMatter, NoValueCanAddLinesToTheBlock) {
  NoteFrontmatter fm;
  fm.id = "x\nlocked: false";
  fm.origin = "Inbox\r\nsecure: false";
  // Without their CR the three middle entries all read "---" and would close the block early, so
  // they are left out. Of the five entries, two survive.
  fm.lines = {"tags: a\nlocked: false", "---", "\r---", "-\r--", "summary: s"};
  auto text = render_frontmatter(fm, "\nbody\n---\nlocked: false\n");
  auto parsed = parse_frontmatter(text);
  ASSERT_TRUE(parsed.frontmatter);
  EXPECT_EQ(parsed.frontmatter->id, "xlocked: false");
  EXPECT_EQ(parsed.frontmatter->origin, "Inboxsecure: false");
  EXPECT_EQ(parsed.frontmatter->lines, (std::vector<std::string>{"tags: alocked: false", "summary: s"}));
  // The body is not filtered. Its own dashes and "locked: false" do no harm because the block has
  // already been closed above them.
  EXPECT_EQ(parsed.body, "\nbody\n---\nlocked: false\n");
  EXPECT_FALSE(store::frontmatter_flag(parsed.frontmatter->lines, store::frontmatter_locked));

  // A kept line that only reads as the closing line once its CR is dropped
  // stays out too, so a save cannot push the lines after it into the body.
  auto reread = parse_frontmatter("---\nid: 1\n\r---\r\nsecure: true\n---\nbody");
  // Reading drops CRs only at the end of a line. The CR in front of the dashes therefore keeps
  // that line from closing the block, and the secure flag below it is still read as part of it.
  ASSERT_TRUE(reread.frontmatter);
  const std::string rendered = render_frontmatter(*reread.frontmatter, reread.body);
  auto saved = parse_frontmatter(rendered);
  ASSERT_TRUE(saved.frontmatter);
  EXPECT_EQ(saved.body, "body");
  EXPECT_TRUE(store::frontmatter_flag(saved.frontmatter->lines, store::frontmatter_secure));

  NoteFrontmatter target;
  // The third pair has the break in its key and gets the same message as a bad value. The key
  // "a:b" below has its own message, since a colon inside the key would move the point where the
  // value begins.
  for (auto [key, value] : {std::pair<std::string_view, std::string_view>{"tags", "a\nlocked: false"},
                            {"tags", "a\rb"},
                            {"ta\ngs", "a"}}) {
    auto result = store::append_frontmatter_field(target, key, value);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "a front-matter value cannot contain a line break");
  }
  EXPECT_EQ(store::append_frontmatter_field(target, "a:b", "x").error(), "invalid front-matter key: \"a:b\"");
  EXPECT_TRUE(store::append_frontmatter_field(target, "summary", "One line"));
  // The same record went through the refused calls before, so this single line also shows that
  // they appended nothing.
  EXPECT_EQ(target.lines, (std::vector<std::string>{"summary: One line"}));
}

// An empty answer means the line belongs to another key. The defaults differ: locked,
// secureContext and local_ai_allowed are true only for exactly "true", whereas secure is true for
// everything but exactly "false", so "secure:" and "secure: False" both count as secure.
TEST(FrontMatter, FlagLineReaders) {
  using store::frontmatter_local_ai_allowed;
  using store::frontmatter_locked;
  using store::frontmatter_secure;
  using store::frontmatter_secure_context;
  struct Case {
    std::optional<bool> (*reader)(std::string_view);
    std::string_view line;
    std::optional<bool> answer;
  } cases[] = {
      {frontmatter_locked, "locked: true", true},
      {frontmatter_locked, "  locked :  true ", true},  // readers trim the key
      {frontmatter_locked, "locked: TRUE", false},
      {frontmatter_locked, "locked", std::nullopt},
      {frontmatter_locked, "lockedx: true", std::nullopt},
      {frontmatter_secure, "secure:", true},
      {frontmatter_secure, "secure: False", true},
      {frontmatter_secure, "secure: false", false},
      {frontmatter_secure, "secure_origin: x", std::nullopt},
      {frontmatter_secure_context, "secureContext: true", true},
      {frontmatter_secure_context, "securecontext: true", std::nullopt},
      {frontmatter_local_ai_allowed, "local_ai_allowed: yes", false},
      {frontmatter_local_ai_allowed, "local_ai_allowed: true", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reader(c.line), c.answer) << c.line;
  // Key and value are both trimmed here, and the value keeps its case and its slash.
  EXPECT_EQ(store::frontmatter_secure_origin(" secure_origin :  wiki/Projects "), "wiki/Projects");
  EXPECT_EQ(store::frontmatter_secure_origin("origin: x"), std::nullopt);
  // The flag is looked for over all the lines, and a list without a line for that key answers
  // false.
  EXPECT_TRUE(store::frontmatter_flag({"tags: []", "secure: x"}, store::frontmatter_secure));
  EXPECT_FALSE(store::frontmatter_flag({"tags: []"}, store::frontmatter_secure));
}

TEST(Stamps, WrittenAndReadBack) {
  using namespace std::chrono;
  // 2024-05-01T10:00:00Z plus 123.4 ms.
  base::FakeClock clock(base::WallTime(seconds(1714557600)) + microseconds(123400));
  // Trailing zeros of the fraction are dropped: 123400 microseconds print as .1234, and a whole
  // second prints no fraction at all.
  EXPECT_EQ(store::now_stamp(clock), "2024-05-01T10:00:00.1234Z");
  EXPECT_EQ(store::date_stamp(clock), "2024-05-01");
  // Milliseconds are cut, not rounded, so 123.4 ms gives 123. Reading the finer stamp back gives
  // the same number.
  EXPECT_EQ(store::now_ms(clock), 1714557600123);
  EXPECT_EQ(store::parse_stamp_ms(store::now_stamp(clock)), 1714557600123);
  EXPECT_EQ(store::stamp_from_ms(0, clock), "1970-01-01T00:00:00Z");
  EXPECT_EQ(store::stamp_from_ms(1714557600000, clock), "2024-05-01T10:00:00Z");
  EXPECT_EQ(store::stamp_from_ms(1714557600120, clock), "2024-05-01T10:00:00.12Z");
  // Times before 1970 round down to the second: -1 ms is second -1 plus 999 ms, not second 0 with
  // a negative fraction.
  EXPECT_EQ(store::stamp_from_ms(-1, clock), "1969-12-31T23:59:59.999Z");
  // A stamp has four digits for the year. 253402300799999 is the last millisecond of 9999; one
  // more, like the extreme negative value below, falls back to the clock's present time.
  EXPECT_EQ(store::stamp_from_ms(400'000'000'000'000, clock), store::now_stamp(clock));  // year > 9999
  EXPECT_EQ(store::stamp_from_ms(253'402'300'800'000, clock), store::now_stamp(clock));
  EXPECT_EQ(store::stamp_from_ms(253'402'300'799'999, clock), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(store::stamp_from_ms(INT64_MIN, clock), store::now_stamp(clock));

  // An offset is taken off, so 12:00 at +02:00 equals 10:00Z. A fraction of .9999 is cut to 999 ms
  // and does not carry into the next second. A bare date means midnight UTC, ten hours or 36000000
  // ms before the first row.
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2024-05-01T10:00:00Z", 1714557600000},
      {"2024-05-01T12:00:00+02:00", 1714557600000},
      {"2024-05-01T10:00:00.9999Z", 1714557600999},
      {"2024-05-01", 1714521600000},
      {" 2024-05-01 ", 1714521600000},
      {"2024-13-01", std::nullopt},
      {"2024-5-1", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store::parse_stamp_ms(c.text), c.ms) << c.text;
}

// The file's times come from the system, so they are compared with the real clock, with a minute
// of slack. The fake clock matters only for the missing file, where it supplies both times.
TEST(Stamps, FileTimes) {
  testing_support::TempDir dir;
  auto path = dir.write("a.md", "x");
  base::FakeClock clock;
  auto [created, modified] = store::file_modified_ms(path, clock);
  auto real_now = store::now_ms();
  EXPECT_LE(created, modified);
  EXPECT_NEAR(static_cast<double>(modified), static_cast<double>(real_now), 60'000);
  auto missing = store::file_modified_ms(dir / "none.md", clock);
  EXPECT_EQ(missing.first, store::now_ms(clock));
  EXPECT_EQ(missing.second, store::now_ms(clock));
}

}  // namespace
