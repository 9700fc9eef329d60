// Replacing or removing any file of the vault behind a client's
// precondition: a refusal keeps its kind and changes nothing, and a writer
// holding the file's lock is never written over.
#include "store/file_replace.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "platform/lock_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each row gets a fresh folder holding v/a/b.md with "old" and runs one call, either the replace
// or the remove. The file is then read back, so a refusal has to show both in the returned error
// and on disk.
TEST(FileReplace, APreconditionAndALockHolderDecideWhetherTheFileChanges) {
  struct Case {
    const char* name;
    bool remove;
    bool precondition_holds;
    bool lock_held;
    std::optional<std::string> after;  // none: no file
    // Stays empty in the rows with a held lock although those calls fail too. They are told apart
    // by their sentence, not by a code.
    std::optional<base::ErrorCode> code;  // none when it succeeds
  } cases[] = {
      {"replaced", false, true, false, "new", std::nullopt},
      {"removed", true, true, false, std::nullopt, std::nullopt},
      {"replace refused", false, false, false, "old", base::ErrorCode::conflict},
      {"remove refused", true, false, false, "old", base::ErrorCode::conflict},
      {"replace waits for the holder", false, true, true, "old", std::nullopt},
      {"remove waits for the holder", true, true, true, "old", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    dir.write("v/a/b.md", "old");
    auto root = platform::files::RootDir::open(dir / "v");
    ASSERT_TRUE(root) << root.error();
    auto target = platform::files::BeneathPath::from_relative(*root, "a/b.md");
    ASSERT_TRUE(target);
    // The holder and the call under test keep separate clocks, so the time the blocked call spends
    // waiting is counted on its own fake clock and costs no real time.
    base::FakeClock holder_clock;
    base::FakeClock clock;
    std::optional<platform::files::FileLock> held;
    if (c.lock_held) {
      auto lock = platform::files::acquire_file_lock(dir / "v/a/b.md", holder_clock);
      ASSERT_TRUE(lock) << lock.error();
      held.emplace(std::move(*lock));
    }
    // An empty outcome lets the change go ahead. An error comes back from the call with its code
    // kept, which the conflict rows check.
    store::Precondition precondition = [&]() -> base::Outcome<void> {
      if (c.precondition_holds) return {};
      return base::fail(base::ErrorCode::conflict, "revision conflict");
    };
    auto done = c.remove ? store::remove_file_if(*target, precondition, clock)
                         : store::replace_file_if(*target, "new", precondition, clock);
    // Has to come before the test of c.code, since a held lock leaves that empty and the row would
    // otherwise be taken for a success.
    if (c.lock_held) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().sentence, fmt::format("another writer is holding {} — try again in a moment",
                                                   platform::files::lock_path_for(dir / "v/a/b.md").string()));
    } else if (c.code) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().code, *c.code);
    } else {
      ASSERT_TRUE(done) << done.error().sentence;
    }
    // The holder lets go before the folder is inspected. Otherwise its own lock file would still
    // be there and fail the last check of the row.
    held.reset();
    if (c.after) {
      EXPECT_EQ(dir.read("v/a/b.md"), *c.after);
    } else {
      EXPECT_FALSE(fs::exists(dir / "v/a/b.md"));
    }
    EXPECT_FALSE(fs::exists(platform::files::lock_path_for(dir / "v/a/b.md")));
  }
}

}  // namespace
