/*
 * Checks small wrappers around file system calls on real files, with a fresh temporary folder for
 * each test. System error numbers reach the caller by different roads: as a return value where 0
 * is success, as the error of a result, in errno after a failed open, or in an error_code
 * argument.
 */
#include "platform/path_ops.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(PathOps, FoldersAreMadeWithTheirModeAndNeverTwice) {
  TempDir dir;
  EXPECT_EQ(platform::files::make_folder(dir / "private", 0700), 0);
  EXPECT_EQ(platform::files::make_folder(dir / "private", 0700), EEXIST);
  // Only the last folder of a path is made; a missing parent is an error.
  EXPECT_EQ(platform::files::make_folder(dir / "missing/inner", 0700), ENOENT);
  auto facts = platform::files::stat_no_follow(dir / "private");
  ASSERT_TRUE(facts);
  EXPECT_TRUE(S_ISDIR(facts->mode));
  EXPECT_EQ(facts->mode & 07777, 0700u);
  EXPECT_EQ(facts->owner, platform::files::effective_user());
  EXPECT_EQ(platform::files::change_mode(dir / "private", 0750), 0);
  EXPECT_EQ(platform::files::stat_no_follow(dir / "private")->mode & 07777, 0750u);
}

TEST(PathOps, ALinkIsSeenAsALinkAndNotOpenedWhenRefused) {
  TempDir dir;
  fs::path file = dir.write("file.txt", "12345");
  fs::create_symlink(file, dir / "link");
  EXPECT_TRUE(S_ISLNK(platform::files::stat_no_follow(dir / "link")->mode));
  EXPECT_EQ(platform::files::stat_no_follow(dir / "gone").error(), ENOENT);

  platform::files::UniqueFd refused = platform::files::open_path(dir / "link", O_RDONLY | O_NOFOLLOW);
  EXPECT_FALSE(refused);
  EXPECT_EQ(errno, ELOOP);
  platform::files::UniqueFd opened = platform::files::open_path(dir / "link", O_RDONLY);
  ASSERT_TRUE(opened);
  // The test passes no O_CLOEXEC, so open_path must add it itself.
  EXPECT_EQ(::fcntl(opened.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  auto facts = platform::files::stat_open(opened.get());
  ASSERT_TRUE(facts);
  EXPECT_TRUE(S_ISREG(facts->mode));
  // Five bytes are the target's content, so the descriptor leads through the link to the file.
  EXPECT_EQ(facts->size, 5u);
}

TEST(PathOps, AFolderListedWholeOrWithItsError) {
  TempDir dir;
  dir.write("a", "");
  dir.write("b", "");
  std::error_code ec;
  EXPECT_EQ(platform::files::folder_entries(dir.path(), ec).size(), 2u);
  EXPECT_FALSE(ec);
  EXPECT_TRUE(platform::files::folder_entries(dir / "missing", ec).empty());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
