// A folder of the vault swapped for a link to a folder outside it while a
// note command works in it: nothing outside may be read, created, written
// or removed, lock files and temporaries included.
#include <gtest/gtest.h>

#include "commands/corpus_bodies.h"
#include "support/folder_swap.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;
using testing_support::FolderSwap;

class CommandsSwapTest : public VaultCommandsTest {};

// The metadata rewrite every pin/lock/tag command shares: its lock is busy
// once the note's path is checked; while it waits, the note's folder trades
// places with a link to a folder holding a copy of the note.
TEST_F(CommandsSwapTest, NoteRewriteNeverFollowsTheSwappedFolderOut) {
  const std::string note = "---\nid: A1\n---\n\nbody\n";
  write("home/Notes/a.md", note);
  corpus::CorpusStore& home = add_root("default", "home");
  FolderSwap swap(tmp_ / "home", "Notes", tmp_ / "outside");
  fs::copy_file(tmp_ / "home/Notes/a.md", swap.outside() / "a.md");
  const auto outside_before = swap.outside_entries();
  testing_support::plant_busy_lock(tmp_ / "home/Notes/a.md");
  testing_support::SleepHookClock hook([&] {
    fs::remove(tmp_ / "home/Notes/a.md.lock");
    swap.swap();
  });
  home.set_clock(hook);

  bool edited = false;
  auto rewritten = corpus::rewrite_note_block(home, "Notes/a.md", true, [&](corpus::NoteFrontmatter& block) {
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
