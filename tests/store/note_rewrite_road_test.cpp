// The shared road of the edits that rewrite one note's metadata block, and
// the write guards they check first.
#include <gtest/gtest.h>

#include "note_fixture.h"
#include "platform/lock_file.h"
#include "store/note_fields.h"
#include "support/folder_swap.h"

namespace {

namespace fs = std::filesystem;
using notes_test::Vault;
using testing_support::FolderSwap;

class NoteRewriteRoadTest : public ::testing::Test {
 protected:
  Vault vault_{false};
  store::CorpusStore& home_ = *vault_;
};

TEST_F(NoteRewriteRoadTest, EditsTheBlockAndKeepsTheBodyByteForByte) {
  vault_.write("a.md", "---\nid: A1\ntags: [x]\n---\n\nbody\r\nkept  ");
  ASSERT_TRUE(store::rewrite_note_block(home_, "A1", true, [](store::NoteFrontmatter& block) {
    block.pinned = true;
    block.lines.push_back("locked: true");
  }));
  EXPECT_EQ(vault_.read("a.md"),
            "---\nid: A1\ncreated: \nupdated: \npinned: true\ntags: [x]\nlocked: true\n---\n\nbody\r\nkept  ");
  EXPECT_TRUE(home_.suppress()->contains(home_.root() / "a.md"));
  EXPECT_FALSE(vault_.exists("a.md.lock"));

  // Without a complete block the whole text is the body under a new block;
  // without `suppress` nothing is marked.
  vault_.write("b.md", "---\nnot closed\n");
  ASSERT_TRUE(store::rewrite_note_block(home_, "b.md", false,
                                         [](store::NoteFrontmatter& block) { block.lines.push_back("k: v"); }));
  EXPECT_EQ(vault_.read("b.md"), "---\nid: \ncreated: \nupdated: \npinned: false\nk: v\n---\n---\nnot closed\n");
  EXPECT_FALSE(home_.suppress()->contains(home_.root() / "b.md"));
}

TEST_F(NoteRewriteRoadTest, FailuresLeaveTheNoteAndNoLockBehind) {
  const std::string bad = "---\nid: Z\n---\n\xff";
  vault_.write("bad.md", bad);
  bool edited = false;
  auto edit = [&](store::NoteFrontmatter&) { edited = true; };
  EXPECT_EQ(store::rewrite_note_block(home_, "bad.md", true, edit).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(store::rewrite_note_block(home_, "missing", true, edit).error(), "note not found: missing");
  EXPECT_FALSE(edited);
  EXPECT_EQ(vault_.read("bad.md"), bad);
  EXPECT_FALSE(vault_.exists("bad.md.lock"));
}

TEST_F(NoteRewriteRoadTest, WriteFlagsInTheirOrder) {
  EXPECT_TRUE(store::check_write_flags(home_));
  home_.set_read_only(true);
  EXPECT_EQ(store::check_write_flags(home_).error(), store::kReadOnlyRefusal);
}

// A folder of the vault swapped for a link to a folder outside it while the
// rewrite works in it: its lock is busy once the note's path is checked;
// while it waits, the note's folder trades places with a link to a folder
// holding a copy of the note. Nothing outside may be read, created, written
// or removed, lock files and temporaries included.
TEST_F(NoteRewriteRoadTest, NeverFollowsASwappedFolderOut) {
  const std::string note = "---\nid: A1\n---\n\nbody\n";
  vault_.write("Notes/a.md", note);
  const fs::path root = vault_.root();
  FolderSwap swap(root, "Notes", vault_.dir / "outside");
  fs::copy_file(root / "Notes/a.md", swap.outside() / "a.md");
  const auto outside_before = swap.outside_entries();
  testing_support::plant_busy_lock(root / "Notes/a.md");
  testing_support::SleepHookClock hook([&] {
    fs::remove(root / "Notes/a.md.lock");
    swap.swap();
  });
  home_.set_clock(hook);

  bool edited = false;
  auto rewritten = store::rewrite_note_block(home_, "Notes/a.md", true, [&](store::NoteFrontmatter& block) {
    edited = true;
    block.pinned = true;
  });
  EXPECT_FALSE(rewritten);
  EXPECT_TRUE(hook.fired());
  EXPECT_FALSE(edited);
  EXPECT_EQ(swap.outside_entries(), outside_before);
  EXPECT_EQ(testing_support::read_file(swap.swapped_real() / "a.md"), note);
  EXPECT_FALSE(fs::exists(fs::symlink_status(swap.swapped_real() / "a.md.lock")));
}

}  // namespace
