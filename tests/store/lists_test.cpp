// Aliases, shelves, display folders, organizer field text and task lines.
#include <gtest/gtest.h>

#include "store/aliases.h"
#include "store/front_matter.h"
#include "store/shelves.h"
#include "store/tasks.h"

namespace {

using Lines = std::vector<std::string>;

// A list that reads as JSON keeps a comma inside quotes, as in "Smith, John". Other text is split
// at its commas, trimmed and stripped of quotes, and empty items are dropped. A bracket without
// its partner stays part of the item, which gives "[y". With two aliases lines the first one
// counts.
TEST(Aliases, ReadFromTheBlock) {
  struct Case {
    Lines lines;
    Lines aliases;
  } cases[] = {
      {{R"(aliases: ["Smith, John", "JS"])"}, {"Smith, John", "JS"}},
      {{R"(aliases: [Smith, John, JS])"}, {"Smith", "John", "JS"}},
      {{R"(aliases: ['one', "two" ,, ])"}, {"one", "two"}},
      {{"aliases: plain, list"}, {"plain", "list"}},
      {{R"(aliases: ""x"", '', [y)"}, {"x", "[y"}},
      {{"aliases:   "}, {}},
      {{"aliases : [x]"}, {}},  // the key must stand without spaces
      {{"tags: [a]", "aliases: [first]", "aliases: [second]"}, {"first"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(store::frontmatter_aliases(c.lines), c.aliases);
}

TEST(Aliases, OfANoteForAListing) {
  // The tail is a dash and the id's last six characters in lower case: ABCDEF gives -abcdef. A
  // stem that is nothing but the tail has no name left, so the answer is none, as it is for a stem
  // without the tail.
  EXPECT_EQ(store::stem_without_id_tail("meeting-notes-abcdef", "01HXYZABCDEF"), "meeting-notes");
  EXPECT_EQ(store::stem_without_id_tail("-abcdef", "01HXYZABCDEF"), std::nullopt);
  EXPECT_EQ(store::stem_without_id_tail("meeting", "01HXYZABCDEF"), std::nullopt);
  // The note's own aliases come first, then the file's stem, then the stem without its id tail.
  EXPECT_EQ(store::note_aliases("wiki/meeting-notes-abcdef.md", "Meeting Notes", "01HXYZABCDEF", {"aliases: [Alpha]"}),
            (Lines{"Alpha", "meeting-notes-abcdef", "meeting-notes"}));
  // The stem plan equals PLAN but for case, so it isn't added and the written spelling stays.
  EXPECT_EQ(store::note_aliases("plan.md", "Plan", "01HX", {"aliases: [PLAN]"}), (Lines{"PLAN"}));
}

struct MaintainCase {
  const char* name;
  Lines lines;
  const char* path;
  const char* old_title;
  const char* new_title;
  Lines expected;
};

TEST(Aliases, MaintainedOnAWrite) {
  // The first case drops the emptied aliases line instead of keeping "aliases: []". Groceries
  // appears once although the old title and the file's stem both offer it, since they differ only
  // in case. For "plan-b (2).md" the number is ignored when the file is compared with the old
  // title. The line is written as compact JSON, with no space after the commas.
  const MaintainCase cases[] = {
      {"extended title, file named after the old slug", {"aliases: []", "tags: []"}, "meet.md", "Meet", "Meeting",
       {"tags: []"}},
      {"unrelated retitle keeps the old title once", {"tags: []"}, "groceries.md", "Groceries", "Week plan",
       {R"(aliases: ["Groceries"])", "tags: []"}},
      {"numbered file of a shortened title", {}, "plan-b (2).md", "Plan B", "Plan", {}},
      {"default names never become aliases", {"aliases: [\"Untitled (2)\", Keep]"}, "untitled.md", "Untitled",
       "Real title", {R"(aliases: ["Keep"])"}},
      {"file no longer follows its title", {}, "old-name.md", "Same", "Same", {R"(aliases: ["old-name"])"}},
      {"id tail", {}, "trip-abcdef.md", "Trip", "Trip", {R"(aliases: ["trip-abcdef","trip"])"}},
      {"JSON escaping", {}, "say-hi.md", "Say \"hi\"", "Other", {R"(aliases: ["Say \"hi\"","say-hi"])"}},
  };
  for (const auto& c : cases) {
    store::NoteFrontmatter fm;
    fm.lines = c.lines;
    // fm is changed in place. The same id serves every case, but only trip-abcdef.md ends in its
    // tail.
    ASSERT_TRUE(store::maintain_aliases(fm, c.path, c.old_title, c.new_title, "01HXYZABCDEF")) << c.name;
    EXPECT_EQ(fm.lines, c.expected) << c.name;
  }
}

TEST(Aliases, AnAliasWithALineBreakStaysOneLine) {
  store::NoteFrontmatter fm;
  // The raw string holds a backslash and an n, which reading turns into a real line break. Written
  // back unescaped, the alias would add a line "locked: false" to the note's front matter.
  fm.lines = {R"(aliases: ["a\nlocked: false"])"};
  ASSERT_TRUE(store::maintain_aliases(fm, "note.md", "Note", "Note", "01HX"));
  auto text = store::render_frontmatter(fm, "\nbody");
  auto parsed = store::parse_frontmatter(text);
  ASSERT_TRUE(parsed.frontmatter);
  EXPECT_FALSE(store::frontmatter_flag(parsed.frontmatter->lines, store::frontmatter_locked));
  EXPECT_EQ(store::frontmatter_aliases(parsed.frontmatter->lines), (Lines{"a\nlocked: false"}));
}

TEST(Shelves, ListAndDisplayFolder) {
  // Unlike aliases, shelf items keep their quotes: the value is only split at commas and trimmed,
  // and empty items are dropped. The brackets come off only as a pair, and the first shelf line
  // counts.
  EXPECT_EQ(store::frontmatter_shelf({"  shelf: [\"A\", 'B', , C ]"}), (Lines{"\"A\"", "'B'", "C"}));
  EXPECT_EQ(store::frontmatter_shelf({"shelf:"}), Lines{});
  EXPECT_EQ(store::frontmatter_shelf({"shelf: A , B/c,", "shelf: [later]"}), (Lines{"A", "B/c"}));
  EXPECT_EQ(store::frontmatter_shelf({"shelf: [x"}), (Lines{"[x"}));
  struct Case {
    // An unrestricted folder is shown as it is. Otherwise the first path segment decides, and only
    // as a whole word, so archived and wikis stay unchanged.
    bool unrestricted;
    const char* folder;
    Lines lines;
    const char* shown;
  } cases[] = {
      {true, "archive/x", {"shelf: [Projects]"}, "archive/x"},
      {false, "archive", {}, "Archive"},
      {false, "trash/old/notes", {}, "Trash/old/notes"},
      {false, "archived", {}, "archived"},
      {false, "storage/images", {}, "Storage"},
      {false, "wiki/Projects", {}, "wiki/Projects"},
      {false, "wiki", {"shelf: [Inbox]"}, "Board"},
      {false, "wiki/x", {"shelf: [Projects, Inbox]"}, "Projects"},
      {false, "wiki/_secure", {"shelf: [Work, Secure notes/Private]"}, "Secure notes/Private"},
      {false, "wiki/_secure/deep", {}, "Secure notes"},
      {false, "wiki/_secure", {"shelf: [Inbox]"}, "Board"},
      {false, "wikis", {"shelf: [Projects]"}, "wikis"},
      {false, "", {}, ""},
  };
  // Below wiki the first shelf item gives the folder, with Inbox shown as Board. In wiki/_secure
  // an item under Secure notes wins over an earlier one such as Work, and with no shelf at all the
  // answer is Secure notes.
  for (const auto& c : cases) {
    EXPECT_EQ(store::display_folder(c.unrestricted, c.folder, c.lines), c.shown) << c.folder;
  }
  EXPECT_EQ(store::lane_display_folder(true, "trash"), "trash");
}

TEST(Shelves, FilerFieldText) {
  // Chosen lines are copied whole and in order, so the odd spacing of " tags : [a]" survives
  // although its key is matched without the spaces.
  EXPECT_EQ(store::filer_field_text({"area: Work", "title: x", " tags : [a]", "summary: s", "no colon", "view_tag: v"}),
            "area: Work\n tags : [a]\nsummary: s\nview_tag: v");
  EXPECT_EQ(store::filer_field_text({"owner: velkin"}), "");
}

TEST(Tasks, TextOfOpenTasks) {
  struct Case {
    std::string_view line;
    std::optional<std::string> text;
    // Kept apart from text because a box with nothing after it has no task text and can still be
    // ticked. Ticking changes the box alone: the spaces in "* [/]   Draft  " stay.
    std::optional<std::string> toggled;
  } cases[] = {
      {"- [ ] Buy milk", "Buy milk", "- [x] Buy milk"},
      {"* [/]   Draft  ", "Draft", "* [x]   Draft  "},
      {"12. [/] Draft", "Draft", "12. [x] Draft"},
      {"- [ ] ", std::nullopt, "- [x] "},  // no text, but still an open box
      {"- [ ]", std::nullopt, std::nullopt},
      {"- [x] Done", std::nullopt, std::nullopt},
      {"- [X] Done", std::nullopt, std::nullopt},
      {"+ [ ] plus bullet", std::nullopt, std::nullopt},
      {"1.  [ ] two spaces", std::nullopt, std::nullopt},
      {"-[ ] glued", std::nullopt, std::nullopt},
      {"[ ] bare box", std::nullopt, std::nullopt},
      {"- [ ]\u3000wide space", "wide space", "- [x]\u3000wide space"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store::open_task_text(c.line), c.text) << c.line;
    EXPECT_EQ(store::toggle_task_line(c.line), c.toggled) << c.line;
  }
  EXPECT_EQ(store::toggle_task_line("    - [ ] nested"), "    - [x] nested");
}

// A task takes in following lines that are indented by a tab or at least two spaces, joined with
// single spaces. A list item, a heading, a code fence, a blank line or a smaller indent ends it.
// "2. ordered" is a list item, but "2.no space" isn't, so it is joined to the fifth task.
TEST(Tasks, ContinuationLines) {
  std::vector<std::string_view> lines = {
      "- [ ] Write the report",  // 0
      "  covering Q3",           // 1: two spaces
      "\tand Q4",                // 2: tab
      "  - [ ] sub item",        // 3: a new list item ends it
      "- [ ] Second",            // 4
      " one space",              // 5
      "- [ ] Third",             // 6
      "   # not a heading?",     // 7
      "- [/] Fourth",            // 8
      "  2. ordered",            // 9
      "- [ ] Fifth",             // 10
      "  2.no space continues",  // 11
      "",                        // 12
      "  after a blank",         // 13
  };
  EXPECT_EQ(store::task_text_at(lines, 0), "Write the report covering Q3 and Q4");
  EXPECT_EQ(store::task_text_at(lines, 4), "Second");
  EXPECT_EQ(store::task_text_at(lines, 6), "Third");
  EXPECT_EQ(store::task_text_at(lines, 8), "Fourth");
  EXPECT_EQ(store::task_text_at(lines, 10), "Fifth 2.no space continues");
  EXPECT_EQ(store::task_text_at(lines, 1), std::nullopt);
  // An index past the end gives none, just as a line that isn't a task does.
  EXPECT_EQ(store::task_text_at(lines, 99), std::nullopt);
  std::vector<std::string> owned = {"  * [ ] indented task", "    ```", "    more"};
  EXPECT_EQ(store::task_text_at(owned, 0), "indented task");
}

}  // namespace
