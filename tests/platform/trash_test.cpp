// The desktop Trash through GIO, kept inside a private home so the test never
// touches the user's own Trash.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/trash.h"
#include "platform/trash_fake.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(GioTrash, MovesAFileIntoTheHomeTrashWithItsInfo) {
  testing_support::TempDir dir;
  // GLib reads these once per process; ctest runs every test in its own.
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("GIO_USE_VFS", "local", 1);
  fs::create_directories(dir / "data");
  auto file = dir.write("vault/Trash/old note.md", "bye");

  platform::GioTrash trash;
  auto moved = trash.move_to_trash(file);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(dir.read("data/Trash/files/old note.md"), "bye");
  EXPECT_TRUE(fs::exists(dir / "data/Trash/info/old note.md.trashinfo"));

  auto missing = trash.move_to_trash(dir / "vault/nothing.md");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(FakeTrash, RecordsAndRefuses) {
  testing_support::TempDir dir;
  platform::FakeTrash trash(dir / "bin");
  auto file = dir.write("a.txt", "x");
  ASSERT_TRUE(trash.move_to_trash(file));
  EXPECT_EQ(dir.read("bin/a.txt"), "x");
  trash.refuse_with("refused");
  EXPECT_EQ(trash.move_to_trash(dir / "b.txt").error(), "refused");
  EXPECT_EQ(trash.requests().size(), 2u);
}

}  // namespace
