// The guarded edit: a stale or blank revision, a lock held by a live writer,
// a failing apply or write, a missing file, creation and removal, the read
// back, and the lock the answer keeps.
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "base/clock.h"
#include "base/sys_error.h"
#include "platform/lock_file.h"
#include "store/guarded_edit.h"
#include "store/revision.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::Change;
using store::EditSteps;
using store::Found;
using testing_support::TempDir;

// Each test starts from a vault folder v whose notes/a.md holds "old". Since guarded_edit leaves
// files alone when it refuses, "old" still on disk with applied_ at 0 shows that an edit stopped
// before its apply step.
class GuardedEdit : public ::testing::Test {
 protected:
  GuardedEdit() { dir_.write("v/notes/a.md", "old"); }

  // Checks the root with EXPECT_TRUE because gtest's ASSERT_ macros return without a value, which
  // a function with a return type can't do.
  platform::files::BeneathPath place(std::string_view rel = "notes/a.md") const {
    auto root = platform::files::RootDir::open(dir_ / "v");
    EXPECT_TRUE(root) << root.error();
    return *platform::files::BeneathPath::from_relative(*root, rel);
  }
  fs::path lock_of(std::string_view rel = "notes/a.md") const {
    return platform::files::lock_path_for(dir_ / "v" / rel);
  }
  // The names in the note's folder: the file alone, no lock file and no
  // temporary file left behind.
  std::vector<std::string> folder_names() const {
    // A directory iterator gives names in no fixed order, so they are sorted before a test
    // compares them with a literal list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "v/notes")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Steps that replace the bytes with `bytes`, counting the apply calls.
  EditSteps replacing(std::string bytes) {
    EditSteps steps;
    // The "read: " prefix marks a sentence made by this step, so a test can tell a failed read
    // from an error raised elsewhere in the edit.
    steps.read = store::read_bytes([](const std::error_code& e) { return "read: " + e.message(); });
    // The lambda owns its bytes and so outlives the call that built it, but it also captures this,
    // so the steps must not outlive the fixture.
    steps.apply = [this, bytes = std::move(bytes)](Found&) -> base::Outcome<Change> {
      ++applied_;
      return Change::replace(bytes);
    };
    return steps;
  }

  TempDir dir_;
  base::FakeClock clock_;
  // Raised only by the apply step that replacing() builds; tests with an apply of their own leave
  // it at 0.
  int applied_ = 0;
};

// Follows the lock through a whole edit. before_write sees exactly a.md and a.md.lock, so the lock
// is already held and no temporary file has been made yet. The answer then owns the lock, which is
// why the file is still there after guarded_edit returns and goes only with release().
TEST_F(GuardedEdit, ReplacesUnderTheLockAndKeepsItUntilTheAnswerIsDropped) {
  auto steps = replacing("new");
  steps.check = store::revision_matches(store::revision_of("old"));
  std::vector<std::string> seen_before_write;
  steps.before_write = [&] { seen_before_write = folder_names(); };
  auto edited = store::guarded_edit(place(), clock_, steps);
  ASSERT_TRUE(edited) << edited.error().sentence;
  EXPECT_TRUE(edited->written);
  EXPECT_EQ(edited->revision, store::revision_of("new"));
  EXPECT_EQ(dir_.read("v/notes/a.md"), "new");
  EXPECT_EQ(seen_before_write, (std::vector<std::string>{"a.md", "a.md.lock"}));
  EXPECT_TRUE(fs::exists(lock_of()));
  edited->lock.release();
  EXPECT_EQ(folder_names(), std::vector<std::string>{"a.md"});
}

// Nothing is written, the apply step never runs, and the lock goes.
TEST_F(GuardedEdit, RefusesABlankOrStaleRevision) {
  // A blank revision is invalid input, while one that merely differs is a conflict. The comparison
  // is exact: the current revision plus one trailing space isn't trimmed to a match, and the
  // sentence shows that space before its comma.
  const std::string current = store::revision_of("old");
  struct Case {
    std::string expected;
    base::ErrorCode code;
    std::string sentence;
  } cases[] = {
      {" ", base::ErrorCode::invalid, "expectedRevision is required; read the item immediately before editing it"},
      {store::revision_of("older"), base::ErrorCode::conflict,
       fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened",
                   store::revision_of("older"), current)},
      {current + " ", base::ErrorCode::conflict,
       fmt::format("revision conflict: expected {} , found {}; the file changed after it was opened", current,
                   current)},
  };
  for (const Case& c : cases) {
    auto steps = replacing("new");
    steps.check = store::revision_matches(c.expected);
    auto edited = store::guarded_edit(place(), clock_, steps);
    ASSERT_FALSE(edited) << c.expected;
    EXPECT_EQ(edited.error().code, c.code);
    EXPECT_EQ(edited.error().sentence, c.sentence);
  }
  // Checked once after the loop, so the zero covers the three cases together: the check step runs
  // ahead of apply.
  EXPECT_EQ(applied_, 0);
  EXPECT_EQ(dir_.read("v/notes/a.md"), "old");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"a.md"});
}

TEST_F(GuardedEdit, WaitsOutALockHeldByALiveWriterThenGivesUp) {
  // The lock names this test's own process, which is certainly running, so it can't be taken for
  // one left by a dead writer.
  const std::string owner = fmt::format("{}\n", ::getpid());
  testing_support::write_file(lock_of(), owner);
  auto started = clock_.steady_now();
  auto edited = store::guarded_edit(place(), clock_, replacing("new"));
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().sentence,
            fmt::format("another writer is holding {} — try again in a moment", lock_of().string()));
  // Waits lie between attempts, so n attempts need at least n - 1 delays: 3 attempts would wait
  // twice. The time is read from the fake clock, which nothing else in this test moves, so the
  // waiting must have gone through that clock.
  EXPECT_GE(clock_.steady_now() - started, platform::files::kLockRetryDelay * (platform::files::kLockAttempts - 1));
  EXPECT_EQ(applied_, 0);
  EXPECT_EQ(dir_.read("v/notes/a.md"), "old");
  // The other writer's lock is theirs to remove.
  EXPECT_EQ(testing_support::read_file(lock_of()), owner);
}

// A failing apply step, or a write that fails after it, leaves the file as it
// was and no lock file or temporary file behind.
TEST_F(GuardedEdit, AFailedApplyOrWriteLeavesNothingBehind) {
  EditSteps refusing = replacing("new");
  // A failure given only a sentence carries the general code failed. before_write must not run
  // after it, since there is no change to write; marked staying false shows that.
  refusing.apply = [](Found&) -> base::Outcome<Change> { return base::fail("the edit does not apply"); };
  bool marked = false;
  refusing.before_write = [&] { marked = true; };
  auto refused = store::guarded_edit(place(), clock_, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, base::ErrorCode::failed);
  EXPECT_EQ(refused.error().sentence, "the edit does not apply");
  EXPECT_FALSE(marked);

  testing_support::FaultyFileSystem faulty;
  // Makes the first rename fail with EIO. The new bytes take the note's name only through that
  // rename, so at this point the old bytes are still in place and the temporary file has to be
  // cleaned up.
  faulty.fail(testing_support::FaultyFileSystem::Call::rename, 1, EIO);
  auto failed = store::guarded_edit(place(), clock_, replacing("new"), faulty);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().sentence, fmt::format("rename into {}: {}", (dir_ / "v/notes/a.md").string(),
                                                 base::system_error_text(EIO)));

  // These two checks serve both halves of the test, the refused apply and the failed rename.
  EXPECT_EQ(dir_.read("v/notes/a.md"), "old");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"a.md"});
}

// The read step decides what a missing file means. read_bytes turns it into an error before apply
// runs, while read_bytes_or_none hands apply an empty Found, from which it can create the file.
TEST_F(GuardedEdit, AMissingFileIsRefusedOrSeenAsNone) {
  auto refused = store::guarded_edit(place("notes/b.md"), clock_, replacing("new"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().sentence, "read: No such file or directory");
  EXPECT_EQ(applied_, 0);

  EditSteps creating;
  creating.read = store::read_bytes_or_none([](const std::error_code& e) { return e.message(); });
  // Two levels of optional keep two cases apart: an unset outer value means apply never ran, and a
  // set one holding an empty Found means it ran and saw no file.
  std::optional<Found> seen;
  creating.apply = [&](Found& found) -> base::Outcome<Change> {
    seen = found;
    return found ? Change::keep() : Change::create("made");
  };
  auto created = store::guarded_edit(place("notes/b.md"), clock_, creating);
  ASSERT_TRUE(created) << created.error().sentence;
  EXPECT_EQ(seen, std::optional<Found>(Found()));
  EXPECT_TRUE(created->written);
  EXPECT_EQ(dir_.read("v/notes/b.md"), "made");
  // Released before the same file is edited again, because the second edit would otherwise meet a
  // lock owned by this running process and give up.
  created->lock.release();

  // Seen again, the file is there: nothing to do.
  auto kept = store::guarded_edit(place("notes/b.md"), clock_, creating);
  ASSERT_TRUE(kept);
  EXPECT_EQ(seen, std::optional<Found>(Found("made")));
  EXPECT_FALSE(kept->written);
  // With Change::keep() nothing is written, so the answer has no new revision to report.
  EXPECT_EQ(kept->revision, std::nullopt);
}

// A writer that skips the lock takes the name between the read and the
// creation: its file stays and the edit is a conflict.
TEST_F(GuardedEdit, CreationNeverReplacesAFileThatAppeared) {
  EditSteps steps;
  steps.apply = [&](Found&) -> base::Outcome<Change> {
    // Writing from inside apply puts the other file in place at the one moment that matters: after
    // the edit has looked and before it creates.
    dir_.write("v/notes/c.md", "theirs");
    return Change::create("ours");
  };
  auto edited = store::guarded_edit(place("notes/c.md"), clock_, steps);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().code, base::ErrorCode::conflict);
  EXPECT_EQ(edited.error().sentence, fmt::format("already exists: {}", (dir_ / "v/notes/c.md").string()));
  EXPECT_EQ(dir_.read("v/notes/c.md"), "theirs");
  // Exactly two names, so the failed creation left neither its lock nor a temporary file.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.md", "c.md"}));
}

TEST_F(GuardedEdit, RemovesTheFile) {
  EditSteps steps;
  steps.apply = [](Found&) -> base::Outcome<Change> { return Change::remove(); };
  auto removed = store::guarded_edit(place(), clock_, steps);
  ASSERT_TRUE(removed) << removed.error().sentence;
  EXPECT_TRUE(removed->written);
  removed->lock.release();
  EXPECT_TRUE(folder_names().empty());

  // The file is gone by now and no read step was set to word the error, so the caller gets the
  // bare system text for ENOENT.
  auto again = store::guarded_edit(place(), clock_, steps);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().sentence, base::system_error_text(ENOENT));
  // A failed edit returns no answer that could hold the lock, so the lock must go without a
  // release() call.
  EXPECT_FALSE(fs::exists(lock_of()));
}

// The revision answered is that of the bytes read back, from wherever the
// apply step left the file; a failed read back is the caller's sentence,
// after the write.
TEST_F(GuardedEdit, ReadsBackWhereTheFileWent) {
  EditSteps steps;
  steps.read = store::read_bytes([](const std::error_code& e) { return e.message(); });
  // Change::done says that apply has moved the bytes itself and names where they are now. Here
  // a.md becomes renamed.md with "old and more", and the revision must follow that new place, not
  // the one the edit was opened on.
  steps.apply = [&](Found& found) -> base::Outcome<Change> {
    dir_.write("v/notes/renamed.md", *found + " and more");
    fs::remove(dir_ / "v/notes/a.md");
    return Change::done(place("notes/renamed.md"));
  };
  steps.read_back = [](const std::error_code& e) { return "read saved note: " + e.message(); };
  auto edited = store::guarded_edit(place(), clock_, steps);
  ASSERT_TRUE(edited) << edited.error().sentence;
  EXPECT_TRUE(edited->written);
  EXPECT_EQ(edited->revision, store::revision_of("old and more"));
  edited->lock.release();

  // The first half removed a.md, so it is put back for the read step to succeed. Apply then names
  // a file that doesn't exist, which leaves the read back as the only step that can fail.
  dir_.write("v/notes/a.md", "old");
  steps.apply = [&](Found&) -> base::Outcome<Change> { return Change::done(place("notes/gone.md")); };
  auto lost = store::guarded_edit(place(), clock_, steps);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().sentence, "read saved note: No such file or directory");
  EXPECT_FALSE(fs::exists(lock_of()));
}

TEST_F(GuardedEdit, CommonChecksAndReaders) {
  dir_.write("v/notes/bad.md", "\xff");
  // A missing file passes the UTF-8 check, having no bytes to be wrong. The byte 0xFF can't occur
  // anywhere in valid UTF-8.
  auto utf8 = store::utf8_or("not UTF-8");
  EXPECT_TRUE(utf8(Found()));
  EXPECT_TRUE(utf8(Found("fine")));
  EXPECT_EQ(utf8(Found("\xff")).error().sentence, "not UTF-8");

  // A missing file counts as empty bytes.
  EXPECT_TRUE(store::revision_matches(store::revision_of(""))(Found()));

  // The two readers differ in what they forgive. read_existing treats a missing file as none but
  // reports bad UTF-8, while read_if_readable answers none even for a path that is a folder.
  EXPECT_EQ(*store::read_existing()(place("notes/missing.md")), Found());
  EXPECT_EQ(store::read_existing()(place("notes/bad.md")).error().sentence,
            "couldn't read the existing file: stream did not contain valid UTF-8");
  EXPECT_EQ(*store::read_if_readable()(place("notes")), Found());
  EXPECT_EQ(*store::read_if_readable()(place()), Found("old"));
}

}  // namespace
