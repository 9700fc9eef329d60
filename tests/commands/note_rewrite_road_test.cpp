// The shared road of the commands that rewrite one note's metadata block.
#include <gtest/gtest.h>

#include "commands/corpus_bodies.h"
#include "platform/lock_file.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

class NoteRewriteRoadTest : public VaultCommandsTest {
 protected:
  NoteRewriteRoadTest() : home_(add_root("default", "home")) {}
  corpus::CorpusStore& home_;
};

TEST_F(NoteRewriteRoadTest, EditsTheBlockAndKeepsTheBodyByteForByte) {
  write("home/a.md", "---\nid: A1\ntags: [x]\n---\n\nbody\r\nkept  ");
  ASSERT_TRUE(corpus::rewrite_note_block(home_, "A1", true, [](corpus::NoteFrontmatter& block) {
    block.pinned = true;
    block.lines.push_back("locked: true");
  }));
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/a.md"),
            "---\nid: A1\ncreated: \nupdated: \npinned: true\ntags: [x]\nlocked: true\n---\n\nbody\r\nkept  ");
  EXPECT_TRUE(home_.suppress()->contains(home_.root() / "a.md"));
  EXPECT_FALSE(fs::exists(tmp_ / "home/a.md.lock"));

  // Without a complete block the whole text is the body under a new block;
  // without `suppress` nothing is marked.
  write("home/b.md", "---\nnot closed\n");
  ASSERT_TRUE(corpus::rewrite_note_block(home_, "b.md", false,
                                         [](corpus::NoteFrontmatter& block) { block.lines.push_back("k: v"); }));
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/b.md"),
            "---\nid: \ncreated: \nupdated: \npinned: false\nk: v\n---\n---\nnot closed\n");
  EXPECT_FALSE(home_.suppress()->contains(home_.root() / "b.md"));
}

TEST_F(NoteRewriteRoadTest, FailuresLeaveTheNoteAndNoLockBehind) {
  const std::string bad = "---\nid: Z\n---\n\xff";
  write("home/bad.md", bad);
  bool edited = false;
  auto edit = [&](corpus::NoteFrontmatter&) { edited = true; };
  EXPECT_EQ(corpus::rewrite_note_block(home_, "bad.md", true, edit).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(corpus::rewrite_note_block(home_, "missing", true, edit).error(), "note not found: missing");
  EXPECT_FALSE(edited);
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/bad.md"), bad);
  EXPECT_FALSE(fs::exists(tmp_ / "home/bad.md.lock"));
}

TEST_F(NoteRewriteRoadTest, WriteFlagsInTheirOrder) {
  EXPECT_TRUE(corpus::check_write_flags(home_));
  home_.set_read_only(true);
  EXPECT_EQ(corpus::check_write_flags(home_).error(), corpus::kReadOnlyRefusal);
}

}  // namespace
