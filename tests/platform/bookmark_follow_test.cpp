#include "platform/bookmark_follow.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(BookmarkFollow, FindsAFolderMovedNearItsOldPlace) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "root/Notes/Vault");
  fs::create_directories(tmp / "root/Archive");
  auto bookmark = platform::create_bookmark(tmp / "root/Notes/Vault");
  ASSERT_TRUE(bookmark);

  auto same = platform::follow_bookmark(*bookmark);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->path, tmp / "root/Notes/Vault");
  EXPECT_FALSE(same->is_stale);

  // Renamed in place, while a new folder took the old name.
  fs::rename(tmp / "root/Notes/Vault", tmp / "root/Notes/Renamed");
  fs::create_directory(tmp / "root/Notes/Vault");
  auto renamed = platform::follow_bookmark(*bookmark);
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->path, tmp / "root/Notes/Renamed");
  EXPECT_TRUE(renamed->is_stale);

  // Moved into a sibling folder of its old parent.
  fs::remove(tmp / "root/Notes/Vault");
  fs::rename(tmp / "root/Notes/Renamed", tmp / "root/Archive/Vault");
  auto moved = platform::follow_bookmark(*bookmark);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->path, tmp / "root/Archive/Vault");
  EXPECT_TRUE(moved->is_stale);
}

TEST(BookmarkFollow, GivesUpBeyondItsReachAndKeepsResolveErrors) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "root/Notes/Vault");
  fs::create_directories(tmp / "root/deep/er/still");
  auto bookmark = platform::create_bookmark(tmp / "root/Notes/Vault");
  ASSERT_TRUE(bookmark);

  // Three levels below the old grandparent is out of reach.
  fs::rename(tmp / "root/Notes/Vault", tmp / "root/deep/er/still/Vault");
  auto lost = platform::follow_bookmark(*bookmark);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(),
            "resolve a vault bookmark " + (tmp / "root/Notes/Vault").string() + ": No such file or directory");

  // A link to the moved folder is not followed during the search.
  fs::create_directory_symlink(tmp / "root/deep/er/still/Vault", tmp / "root/Notes/Link");
  EXPECT_FALSE(platform::follow_bookmark(*bookmark));

  // A new folder at the old path: answered as stale.
  fs::create_directory(tmp / "root/Notes/Vault");
  auto replaced = platform::follow_bookmark(*bookmark);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->path, tmp / "root/Notes/Vault");
  EXPECT_TRUE(replaced->is_stale);

  EXPECT_TRUE(platform::follow_bookmark("%%%%").error().starts_with("decode a vault bookmark: "));
}

}  // namespace
