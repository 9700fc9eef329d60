// The small questions and calls on folder entries outside a vault: a link
// taken as itself, a folder's first entry, a name in a folder held open, and
// a descriptor read a piece at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/descriptor_read.h"
#include "platform/folder_handle.h"
#include "platform/folder_listing.h"
#include "platform/link_status.h"
#include "platform/path_ops.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Asks both no-follow questions about five entries. "to-folder" shows the difference best: the
// entry is there, so it exists, but the entry is a link, so it is not a folder even though it
// leads to one.
TEST(LinkStatus, ALinkIsAnsweredForItselfNeverForWhatItNames) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "to-folder");
  fs::create_symlink(dir / "missing", dir / "dangling");
  dir.write("file", "x");
  struct Case {
    const char* name;
    bool exists;
    bool folder;
  };
  for (const Case& c : {Case{"folder", true, true}, Case{"to-folder", true, false}, Case{"dangling", true, false},
                        Case{"file", true, false}, Case{"missing", false, false}}) {
    SCOPED_TRACE(c.name);
    // Starts out as an error so that the checks below prove each call clears it. A missing entry
    // is an answer, false with no error.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(platform::files::exists_no_follow(dir / c.name, ec), c.exists);
    EXPECT_FALSE(ec);
    EXPECT_EQ(platform::files::is_folder_no_follow(dir / c.name, ec), c.folder);
    EXPECT_FALSE(ec);
  }
}

TEST(FolderListing, AnyEntryCountsAndAnUnlistableFolderIsAnError) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  dir.write("hidden/.keep", "");
  dir.write("file", "not a folder");
  std::error_code ec;
  // False has two meanings here, an empty folder or a failure, and ec tells them apart.
  EXPECT_FALSE(platform::files::has_entries(dir / "empty", ec));
  EXPECT_FALSE(ec);
  // The folder holds nothing but an empty dot file, and that still counts as an entry.
  EXPECT_TRUE(platform::files::has_entries(dir / "hidden", ec));
  EXPECT_FALSE(ec);
  // An empty regular file is not an empty folder (as is_empty would say).
  dir.write("blank", "");
  EXPECT_FALSE(platform::files::has_entries(dir / "blank", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
  EXPECT_FALSE(platform::files::has_entries(dir / "missing", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(FolderHandle, ANameIsMadeAndExaminedInTheFolderHeldOpen) {
  TempDir dir;
  fs::create_directory(dir / "held");
  platform::files::UniqueFd held = platform::files::open_path(dir / "held", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(held);
  // The folder's path now leads elsewhere; the handle still names the folder.
  fs::rename(dir / "held", dir / "moved");
  fs::create_directory(dir / "held");

  EXPECT_EQ(platform::files::make_folder_in(held.get(), "inner", 0700), 0);
  EXPECT_TRUE(fs::is_directory(dir / "moved/inner"));
  EXPECT_FALSE(fs::exists(dir / "held/inner"));
  // The mask drops the file type bits and keeps the permission bits. 0700 grants nothing to group
  // or others, so a usual umask takes nothing from it.
  EXPECT_EQ(platform::files::stat_no_follow(dir / "moved/inner")->mode & 07777, 0700u);
  // The errno value is the return value itself, with 0 for success, so it is compared directly
  // rather than through errno.
  EXPECT_EQ(platform::files::make_folder_in(held.get(), "inner", 0700), EEXIST);

  // A dangling link holds its name: nothing is made through it.
  fs::create_symlink(dir / "nowhere", dir / "moved/link");
  EXPECT_EQ(platform::files::make_folder_in(held.get(), "link", 0700), EEXIST);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  auto own = platform::files::stat_in_no_follow(held.get(), "link");
  ASSERT_TRUE(own);
  EXPECT_TRUE(S_ISLNK(own->mode));
  // Following the same name ends at the missing target, so the link that was just examined as
  // itself is ENOENT here.
  EXPECT_EQ(platform::files::stat_in(held.get(), "link").error(), ENOENT);
  EXPECT_EQ(platform::files::stat_in_no_follow(held.get(), "missing").error(), ENOENT);
}

TEST(DescriptorRead, PiecesUpToTheEndAndTheFailureOfABadDescriptor) {
  TempDir dir;
  platform::files::UniqueFd fd = platform::files::open_path(dir.write("file", "12345"), O_RDONLY);
  ASSERT_TRUE(fd);
  // Smaller than the five bytes of the file, so one call cannot return it whole: full reads give 3
  // bytes, then 2, then 0.
  char buffer[3];
  std::string got;
  for (;;) {
    auto piece = platform::files::read_some(fd.get(), buffer, sizeof buffer);
    ASSERT_TRUE(piece);
    ASSERT_LE(*piece, sizeof buffer);
    // Zero is a successful read at the end of the file; a failure has already left the test at the
    // assertion above.
    if (*piece == 0) break;
    got.append(buffer, *piece);
  }
  EXPECT_EQ(got, "12345");

  int ends[2];
  // Without O_NONBLOCK the read of the empty pipe below would wait for data instead of failing
  // with EAGAIN.
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  platform::files::UniqueFd reader(ends[0]);
  // The write end stays open until the test ends. With it closed, the empty pipe would read as
  // ended, 0 bytes, rather than as having nothing yet.
  platform::files::UniqueFd writer(ends[1]);
  EXPECT_EQ(platform::files::read_some(reader.get(), buffer, sizeof buffer).error(), EAGAIN);
  EXPECT_EQ(platform::files::read_some(-1, buffer, sizeof buffer).error(), EBADF);
}

}  // namespace
