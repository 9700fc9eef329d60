/*
 * Tests copying a whole vault folder into a separate, empty destination. The source is checked for
 * overlap, readability and size before anything is written, and a failure during the copy must
 * leave the destination as it was. Faults and free space are injected through CopySeams, and tree
 * snapshots taken before and after show what changed on disk.
 */
#include "vault/copy_vault_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FaultyFileSystem;
using testing_support::tree_snapshot;

// Builds a source tree with one example of each thing the copy treats specially: bookkeeping
// names, near misses, hidden folders and links. The entries to be copied number ten, four folders
// and six files, a total that a later test relies on.
class CopyVaultTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("src/note.md", "# Note\n");
    tmp_.write("src/.obsidian/app.json", "{}");
    tmp_.write("src/.velkin/index.json", "{}");
    // A plain file with this name is left out too, so the exclusion goes by name at any depth and
    // not by entry type.
    tmp_.write("src/area/deep/.velkin", "a file named like the bookkeeping folder");
    // Only the exact name is excluded; a longer name that starts the same way must be kept.
    tmp_.write("src/area/deep/.velkin-not/kept.md", "kept");
    tmp_.write("src/area/b.md", "b");
    tmp_.write("src/area/c.txt", "c");
    tmp_.write("src/tavrin.json", R"({"id":"qv_1"})");
    tmp_.write("outside/target.md", "never copied through a link");
    fs::create_symlink(tmp_ / "outside/target.md", tmp_ / "src/link.md");
    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "src/area/linked-folder");
    fs::create_directories(tmp_ / "dst");
  }
  fs::path src() const { return tmp_ / "src"; }
  fs::path dst() const { return tmp_ / "dst"; }

  testing_support::TempDir tmp_;
};

TEST_F(CopyVaultTreeTest, CopiesEverythingButBookkeepingAndLinks) {
  ::chmod((tmp_ / "src/area/c.txt").c_str(), 0640);
  // Taken after the mode change, so that the later comparison covers the source as the copy finds
  // it.
  auto before = tree_snapshot(src());
  ASSERT_TRUE(vault::copy_vault_tree(src(), dst())) << "copy failed";

  std::map<std::string, std::string> expected = {
      {".obsidian", "<folder>"},
      {".obsidian/app.json", "{}"},
      {"area", "<folder>"},
      {"area/b.md", "b"},
      {"area/c.txt", "c"},
      {"area/deep", "<folder>"},
      {"area/deep/.velkin-not", "<folder>"},
      {"area/deep/.velkin-not/kept.md", "kept"},
      {"note.md", "# Note\n"},
      {"tavrin.json", R"({"id":"qv_1"})"},
  };
  EXPECT_EQ(tree_snapshot(dst()), expected);
  EXPECT_EQ(tree_snapshot(src()), before) << "the source must stay untouched";
  struct stat info {};
  // The snapshot map holds names and contents, so permission bits need this separate check.
  ASSERT_EQ(::stat((dst() / "area/c.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A destination inside the source would make the copy meet its own output. Several of these
// destinations are not empty either, yet the overlap error is expected, so overlap is tested
// before emptiness.
TEST_F(CopyVaultTreeTest, RefusesOverlappingFoldersBeforeReadingAnything) {
  fs::create_directories(tmp_ / "src/inside");
  // Reaches the source under another name, which a comparison of path texts alone would miss.
  fs::create_directory_symlink(src(), tmp_ / "alias");
  const std::string separate(vault::kCopyNeedsSeparateDestination);
  struct Case {
    fs::path source, destination;
  } cases[] = {
      {src(), src()},
      {src(), tmp_ / "src/inside"},
      {tmp_ / "src/inside", src()},
      {tmp_ / "alias", tmp_ / "src/inside"},
  };
  for (const Case& c : cases) {
    auto copied = vault::copy_vault_tree(c.source, c.destination);
    ASSERT_FALSE(copied) << c.source << " -> " << c.destination;
    EXPECT_EQ(copied.error(), separate);
  }
  EXPECT_TRUE(fs::is_empty(tmp_ / "src/inside"));
}

TEST_F(CopyVaultTreeTest, DestinationMustBeEmptySaveForFinderMetadata) {
  // A hidden folder counts as content, so a destination holding just .git is refused.
  tmp_.write("git/.git/HEAD", "ref");
  auto refused = vault::copy_vault_tree(src(), tmp_ / "git");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), vault::kCopyNeedsEmptyDestination);

  // rfind with position 0 tests for a prefix, leaving the system's own wording after it unchecked.
  EXPECT_EQ(vault::copy_vault_tree(tmp_ / "missing", dst()).error().rfind("open source: ", 0), 0u);
  EXPECT_EQ(vault::copy_vault_tree(src(), tmp_ / "missing").error().rfind("open destination: ", 0), 0u);
}

// The Finder file at the top of the destination belongs to the user and must survive, so the
// source's top-level one is skipped. Deeper ones cannot collide in an empty destination and are
// copied like other files.
TEST_F(CopyVaultTreeTest, KeepsTheDestinationsOwnFinderFile) {
  tmp_.write("src/.DS_Store", "source finder");
  tmp_.write("src/area/.DS_Store", "nested finder");
  tmp_.write("dst/.DS_Store", "user's finder");
  ASSERT_TRUE(vault::copy_vault_tree(src(), dst()));
  EXPECT_EQ(tmp_.read("dst/.DS_Store"), "user's finder");
  EXPECT_EQ(tmp_.read("dst/area/.DS_Store"), "nested finder");
}

TEST_F(CopyVaultTreeTest, FailureMidCopyLeavesTheDestinationAsItWas) {
  tmp_.write("dst/.DS_Store", "user's finder");
  // Includes the user's Finder file, so cleaning up must remove what the copy made and not simply
  // empty the folder.
  const auto before = tree_snapshot(dst());
  struct Case {
    FaultyFileSystem::Call call;
    int nth;
  } cases[] = {
      {FaultyFileSystem::Call::create, 4},  // a later file cannot be created
      {FaultyFileSystem::Call::write, 3},   // a later file's bytes cannot be written
      {FaultyFileSystem::Call::close, 2},
  };
  // The cases share one destination, so leftovers from one failure would make the next copy stop
  // at the emptiness check with a different error.
  for (const Case& c : cases) {
    FaultyFileSystem faulty;
    faulty.fail(c.call, c.nth, ENOSPC);
    vault::CopySeams seams;
    seams.fs = &faulty;
    auto copied = vault::copy_vault_tree(src(), dst(), seams);
    ASSERT_FALSE(copied);
    // The message names the source path being copied, not the destination path.
    EXPECT_EQ(copied.error().rfind("copy " + src().string() + "/", 0), 0u) << copied.error();
    EXPECT_NE(copied.error().find("No space left on device"), std::string::npos) << copied.error();
    EXPECT_EQ(tree_snapshot(dst()), before) << copied.error();
  }
}

TEST_F(CopyVaultTreeTest, RefusesACopyThatCannotFitBeforeWritingAnything) {
  vault::CopySeams seams;
  // The six files hold 28 bytes together, far below the 4096 offered, so the refusal shows that
  // the estimate counts more than file contents.
  seams.free_space = [](int) { return platform::files::FreeSpace{4096, 1000, 4096}; };
  auto copied = vault::copy_vault_tree(src(), dst(), seams);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().rfind("There isn't enough free space in the destination for this copy: it needs ", 0),
            0u)
      << copied.error();
  EXPECT_TRUE(fs::is_empty(dst()));

  // Space is now ample but there is room for 3 entries. The ten needed include the four folders,
  // since each takes an entry as a file does.
  seams.free_space = [](int) { return platform::files::FreeSpace{1u << 30, 3, 4096}; };
  copied = vault::copy_vault_tree(src(), dst(), seams);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "The destination can't hold this many files: the copy needs 10 and there is room for 3.");
  EXPECT_TRUE(fs::is_empty(dst()));
}

TEST_F(CopyVaultTreeTest, UnreadableSourceFolderFailsBeforeAnythingIsCopied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  ::chmod((tmp_ / "src/area/deep").c_str(), 0);
  // The mode is restored right after this call and before any assertion, because a failed ASSERT
  // returns at once and would leave a folder that cannot be cleaned up.
  auto copied = vault::copy_vault_tree(src(), dst());
  ::chmod((tmp_ / "src/area/deep").c_str(), 0755);
  ASSERT_FALSE(copied);
  // The unreadable folder lies two levels down, so an empty destination shows that the whole tree
  // is walked before copying starts.
  EXPECT_EQ(copied.error().rfind("read " + (tmp_ / "src/area/deep").string() + ": ", 0), 0u) << copied.error();
  EXPECT_TRUE(fs::is_empty(dst()));
}

// Each wrapper joins the action, the path, the system's text and the error number, as in "read /a:
// Permission denied (os error 13)".
TEST(CopyVaultTreeErrors, WrappersNameThePathAndTheSystemError) {
  EXPECT_EQ(vault::copy_vault_tree_create_error("/a/b", ENOENT), "create /a/b: No such file or directory (os error 2)");
  EXPECT_EQ(vault::copy_vault_tree_read_error("/a", EACCES), "read /a: Permission denied (os error 13)");
  EXPECT_EQ(vault::copy_vault_tree_copy_error("/a/c.md", EIO), "copy /a/c.md: Input/output error (os error 5)");
}

}  // namespace
