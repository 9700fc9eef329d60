// Titles, plain text of Markdown lines, snippets, slugs, default names, file
// stems and free note names.
#include <gtest/gtest.h>

#include <random>

#include "base/unicode.h"
#include "store/front_matter.h"
#include "store/titles.h"
#include "support/temp_dir.h"
#include "support/titles_reference.h"

namespace {

namespace fs = std::filesystem;

// Checks title, snippet and the plain text of every line against the
// reference derivation.
void expect_same_as_reference(std::string_view body) {
  EXPECT_EQ(store::derive_title(body), titles_reference::derive_title(body)) << testing::PrintToString(body);
  EXPECT_EQ(store::note_snippet(body), titles_reference::note_snippet(body)) << testing::PrintToString(body);
  for (std::string_view line : store::split_lines(body)) {
    EXPECT_EQ(store::plain_title_text(line), titles_reference::plain_title_text(line)) << testing::PrintToString(line);
  }
}

TEST(Titles, DerivedFromHeadingsThenFirstLine) {
  struct Case {
    std::string_view body;
    std::string_view title;
  } cases[] = {
      {"# \n# Real title\n", "Real title"},  // an empty heading lets the search go on
      {"intro line\n# Heading\n", "Heading"},
      {"  # Indented heading", "Indented heading"},
      {"## Second level only\n", "Second level only"},
      {"#tag line\nText", "tag line"},  // no heading: the first line's plain text
      {"\n\n   \r\n  Some text\r\n", "Some text"},
      {"# **Bold** title\r\n", "Bold title"},
      {"", "Untitled"},
      {"   \n\n", "Untitled"},
      {"#\n", "Untitled"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::derive_title(c.body), c.title) << c.body;
}

TEST(Titles, PlainTextOfALine) {
  struct Case {
    std::string_view line;
    std::string_view plain;
  } cases[] = {
      {"> - [ ] **bold** [link](http://x) ![](img.png)", "bold link Image"},
      {"### > * [x] done", "done"},
      {"- [ ][x] both boxes", "both boxes"},
      {"(x) radio", "radio"},
      {"![alt text](a.png) and [](empty)", "alt text and"},
      {"! not an image [a] (b) [c](", "! not an image [a] (b) [c]("},
      {"__init__ `code` *em*", "init code em"},
      {"#   ", ""},
      {"\u3000全角\u3000", "全角"},  // Unicode white space
  };
  for (const auto& c : cases) EXPECT_EQ(store::plain_title_text(c.line), c.plain) << c.line;
}

TEST(Titles, Snippet) {
  EXPECT_EQ(store::note_snippet("\n# Title\nline one\n\n- item **two**\n"), "line one item two");
  EXPECT_EQ(store::note_snippet("# Only a title\n\n"), "");
  EXPECT_EQ(store::note_snippet("<!-- hidden\n-->\nTitle\nshown <!-- x --> here"), "shown  here");
  EXPECT_EQ(store::note_snippet("Title\nkept <!-- never closed\nlost"), "kept");
  // 200 two-byte characters: cut after 140 characters, never inside one.
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += "é";
  auto snippet = store::note_snippet("Title\n" + long_line);
  EXPECT_EQ(base::code_point_count(snippet), 140u);
  EXPECT_TRUE(base::is_valid_utf8(snippet));
}

TEST(Titles, SameAsReferenceOnTrickyShapes) {
  const std::string long_e = [] {
    std::string s;
    for (int i = 0; i < 139; ++i) s += "\u00e9";
    return s;
  }();
  const std::string_view bodies[] = {
      "# > - [ ] (x) text",
      "##>",
      "> > >",
      "> > > text\n> > > more",
      "#\t>\t-\u00a0[x]\u3000done\u2003",
      "\u3000#\u3000title\u3000\nnext\u2028line",
      "# ![alt](a.png) [link](u) ![](x) [](y)\n![](only)\n[a](b)[c](d)",
      "# [a](\n[[[[\n]]]]((((\n![[![a](b)\n[a]((b))\n[a] (b)\n[a](b",
      "[a]([a]([a](\n![a](![a](\n[a](b)c)d)\n[](\n![]()",
      "\n\n  \n# \n#\n\ttext\n",
      "title\r\n\r\n- a\r\n  * b \r\n+ c\r",
      "- - - \n* * * \n(x) (X) ( ) [ ][ ] [x][ ] [/] x\n[ ][x] [X] [ ] ok",
      "#title\n####### deep\n# ## ### x",
      "<!-- a\n# hidden -->\n# shown\nafter <!-- c --> text <!-- never",
      "<!--<!--<!-- x\ntitle\nbody",
      "--> title\nbody -->",
      "**_`*`_**\n___\n`",
      "title\n\xc3\n\xe3\x80\n\x80\xc3\xa9\xff",
      "",
      "\n",
      "\r\n",
  };
  for (std::string_view body : bodies) expect_same_as_reference(body);
  // The snippet's cut falls at, just inside and just past a line's end,
  // including inside a multi-byte character and after a broken one.
  for (std::string tail : {"", "x", "\u00e9", "\xe3\x80", "\xc3", "  "}) {
    for (std::string next : {"a", "\u00e9\u00e9", "- ", "\xa9", "**"}) {
      expect_same_as_reference("Title\n" + long_e + tail + "\n" + next + "\nmore");
      expect_same_as_reference("Title\n" + long_e.substr(0, 100) + tail + "\n\n" + long_e + next);
    }
  }
}

TEST(Titles, SameAsReferenceOnRandomMarkFragments) {
  const std::string_view fragments[] = {
      "#",   ">",  " ",   "- ",   "* ",  "+ ",   "( ) ", "(x) ", "[ ] ", "[x] ", "[",      "]",      "(",
      ")",   "!",  "*",   "_",    "`",   "a",    "\u00e9", "\t",   "\n",   "<!--", "-->",    "(X) ",   "[ ][x] ",
      "[/] ", "\r", "\u3000", "\u00a0", "\xc3", "\x80", "\xe3\x80", "# ",  "> ",   "![",   "](",
  };
  std::mt19937 random(20240607);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
  for (int round = 0; round < 4000; ++round) {
    // Mostly short lines; every tenth body is long enough to cross the
    // snippet's cut.
    std::size_t length = std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 400 : 40)(random);
    std::string body;
    for (std::size_t i = 0; i < length; ++i) body += fragments[pick(random)];
    expect_same_as_reference(body);
    if (HasFailure()) return;  // one reported body is enough
  }
}

TEST(Titles, Slug) {
  const std::string hundred(100, 'a');
  const std::string sixty(60, 'a');
  const std::string fifty_nine(59, 'a');
  const std::string fifty_nine_then_b = fifty_nine + " b";
  struct Case {
    std::string title;
    std::string slug;
  } cases[] = {
      {"Hello  World \u2014 Again!", "hello-world-again"},
      {hundred, sixty},
      {fifty_nine_then_b, fifty_nine},  // cut at the hyphen, which then goes
      {"!!! ???", "untitled"},
      {"", "untitled"},
      {"Ünïcode Straße 42", "ünïcode-straße-42"},
      {"  -leading", "leading"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::title_slug(c.title), c.slug) << c.title;
}

TEST(Titles, DefaultNamesAndStems) {
  for (std::string_view name : {"Untitled", " untitled ", "UNTITLED (3)", "untitled (12)"}) {
    EXPECT_TRUE(store::is_untitled_name(name)) << name;
  }
  for (std::string_view name : {"Untitled note", "untitled ()", "untitled(2)", "untitled (x)", "untitled (2) "
                                                                                                "x"}) {
    EXPECT_FALSE(store::is_untitled_name(name)) << name;
  }
  struct Case {
    std::string_view path;
    std::string_view stem;
  } cases[] = {
      {"wiki/my-note.md", "my-note"}, {".hidden", ".hidden"}, {"a.b.c", "a.b"},
      {"board.excalidraw", "board"},  {"folder/", "folder"},  {"a/..", "a/.."},
      {"", ""},                       {"name.", "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::file_stem_title(c.path), c.stem) << c.path;
}

TEST(Titles, UniqueNotePath) {
  testing_support::TempDir dir;
  const auto& root = dir.path();
  EXPECT_EQ(store::unique_note_path(root, "wiki", "my-note.md"), "wiki/my-note.md");
  dir.write("wiki/my-note.md", "x");
  dir.write("wiki/my-note (2).md", "x");
  EXPECT_EQ(store::unique_note_path(root, "wiki", "my-note.md"), "wiki/my-note (3).md");
  // The note's own path is free for itself.
  EXPECT_EQ(store::unique_note_path(root, "wiki", "my-note.md", "wiki/my-note.md"), "wiki/my-note.md");
  // A dangling symbolic link still takes the name.
  fs::create_symlink(root / "nowhere", root / "README");
  EXPECT_EQ(store::unique_note_path(root, "", "README"), "README (2)");
  dir.write(".env", "x");
  EXPECT_EQ(store::unique_note_path(root, "", ".env"), ".env (2)");
}

}  // namespace
