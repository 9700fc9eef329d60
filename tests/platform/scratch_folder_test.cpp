// Disposable folders: private, uniquely named, and removed without following
// links out of them.
#include "platform/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, PrivateAndRemovedWithoutFollowingLinks) {
  testing_support::TempDir parent;
  parent.write("outside/keep.txt", "keep");
  fs::path made;
  {
    auto scratch = platform::ScratchFolder::make(parent.path(), "velkin-scratch-");
    ASSERT_TRUE(scratch) << scratch.error();
    made = scratch->path();
    EXPECT_TRUE(made.filename().string().starts_with("velkin-scratch-"));
    // Six characters follow the prefix to make the name unique.
    EXPECT_EQ(made.filename().string().size(), std::string("velkin-scratch-").size() + 6);
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The link leads to a folder with a file in it, so a removal that followed it would delete
    // keep.txt.
    fs::create_symlink(parent / "outside", made / "link");
    fs::create_directory(made / "sub");
    testing_support::write_file(made / "sub/file.md", "x");
    // Both objects are destroyed at the end of this block; the one moved from must no longer own
    // the folder.
    auto moved = std::move(*scratch);  // only the last holder removes it
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(parent.read("outside/keep.txt"), "keep");
  // The parent folder is not made on demand, so a missing one is a failure.
  EXPECT_FALSE(platform::ScratchFolder::make(parent / "missing", "x-"));
}

}  // namespace
