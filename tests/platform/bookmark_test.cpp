/*
 * Checks that a bookmark made from a folder leads back to its path, and says so when a different
 * folder now stands there. The tests that need real folders each build them in their own temporary
 * folder, so no state passes between tests. Errors are told apart by code: text that does not
 * decode is invalid, while a readable bookmark whose path is gone is failed.
 */
#include "platform/bookmark.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/strict_json.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Bookmark, RoundTripsWhileTheFolderIsTheSame) {
  testing_support::TempDir tmp;
  fs::create_directory(tmp / "Vault");
  auto bookmark = platform::create_bookmark(tmp / "Vault");
  ASSERT_TRUE(bookmark) << bookmark.error();
  // Padded standard Base64 only.
  EXPECT_EQ(bookmark->size() % 4, 0u);
  EXPECT_EQ(bookmark->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);

  // Adding a file changes the folder's modification time but not its inode, so the bookmark must
  // not turn stale.
  tmp.write("Vault/note.md", "changed contents do not matter");
  auto resolved = platform::resolve_bookmark(*bookmark);
  ASSERT_TRUE(resolved) << resolved.error().sentence;
  EXPECT_EQ(resolved->path, tmp / "Vault");
  EXPECT_FALSE(resolved->is_stale);
}

TEST(Bookmark, IsStaleWhenAnotherFolderTakesThePath) {
  testing_support::TempDir tmp;
  fs::create_directory(tmp / "Vault");
  auto bookmark = platform::create_bookmark(tmp / "Vault");
  ASSERT_TRUE(bookmark);
  // Keep the old folder alive elsewhere so its inode cannot be reused.
  fs::rename(tmp / "Vault", tmp / "Moved");
  fs::create_directory(tmp / "Vault");
  auto resolved = platform::resolve_bookmark(*bookmark);
  ASSERT_TRUE(resolved) << resolved.error().sentence;
  EXPECT_EQ(resolved->path, tmp / "Vault");
  EXPECT_TRUE(resolved->is_stale);

  // The original folder still exists as Moved, yet resolving fails: it goes by the stored path and
  // does not search.
  fs::remove(tmp / "Vault");
  auto gone = platform::resolve_bookmark(*bookmark);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().sentence,
            "resolve a vault bookmark " + (tmp / "Vault").string() + ": No such file or directory");
  EXPECT_EQ(gone.error().code, base::ErrorCode::failed);
}

TEST(Bookmark, RefusesWhatIsNotABookmark) {
  // The last entry has all three fields but a relative path, which must be refused too.
  for (const char* text : {"", "abc", "!!!!", " eyJ9", "e30=" /* {} */, "W10=" /* [] */, "bm90IGpzb24=",
                           // {"path":"rel","dev":1,"ino":2}
                           "eyJwYXRoIjoicmVsIiwiZGV2IjoxLCJpbm8iOjJ9"}) {
    auto resolved = platform::resolve_bookmark(text);
    ASSERT_FALSE(resolved) << text;
    EXPECT_TRUE(resolved.error().sentence.starts_with("decode a vault bookmark: ")) << resolved.error().sentence;
    EXPECT_EQ(resolved.error().code, base::ErrorCode::invalid) << text;
  }
  EXPECT_EQ(platform::create_bookmark("/nonexistent-velkin-folder").error(),
            "create a vault bookmark: No such file or directory");
}

}  // namespace
