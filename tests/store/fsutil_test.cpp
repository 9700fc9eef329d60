// Atomic replace, the no-replace rename and the lock-file protocol, including
// two processes contending for one lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "platform/atomic_write.h"
#include "platform/lock_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using namespace std::chrono_literals;

// Directory order is unspecified, so callers should only ask whether the list is empty or sort it
// first.
std::vector<std::string> names_starting_with(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

// The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky bits,
// so the result compares directly with an octal mode.
mode_t mode_of(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Gives the file's time in the clock's own type, so that a fake clock can be set to an exact age
// relative to a lock file just written.
base::WallTime mtime_of(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// A process id that certainly ran and no longer does.
pid_t dead_pid() {
  // The child leaves through _exit, so it neither flushes the parent's copied output buffers nor
  // runs its exit handlers. Waiting for it matters as well: an unreaped child keeps its process id
  // and would still seem to exist.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(WriteAtomic, ReplacesWithMode0600AndLeavesNoSibling) {
  TempDir dir;
  auto target = dir.write("note.md", "old");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(platform::files::write_atomic(target, "new bytes", platform::files::kWritePrefix));
  EXPECT_EQ(read_file(target), "new bytes");
  // The old file had mode 0644, so this shows that the mode is not carried over from the file
  // being replaced.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_TRUE(names_starting_with(dir.path(), ".velkin-").empty());

  // A target that did not exist is created the same way.
  auto fresh = dir / "fresh.json";
  ASSERT_TRUE(platform::files::write_atomic(fresh, "{}", platform::files::kAppSettingsPrefix));
  EXPECT_EQ(read_file(fresh), "{}");
  EXPECT_EQ(mode_of(fresh), 0600u);
}

TEST(WriteAtomic, FailureLeavesTargetAndFolderUntouched) {
  TempDir dir;
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directory(dir / "taken");
  dir.write("taken/inside.md", "keep");
  // The error names the rename, a step that comes after the temp file has been made. The empty
  // listing below therefore shows that the temp file was cleaned up as well.
  auto result = platform::files::write_atomic(dir / "taken", "bytes", platform::files::kWritePrefix);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), fmt::format("rename into {}: Is a directory (os error 21)", (dir / "taken").string()));
  EXPECT_EQ(dir.read("taken/inside.md"), "keep");
  EXPECT_TRUE(names_starting_with(dir.path(), ".velkin-").empty());

  // This one fails a step earlier, when the temp file is created, because it is placed in the
  // target's own folder and that folder does not exist.
  auto missing = platform::files::write_atomic(dir / "nowhere" / "x.md", "bytes", platform::files::kWritePrefix);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), fmt::format("temp file in {}: No such file or directory (os error 2)", (dir / "nowhere").string()));

  // Neither path names an entry within a folder, so there is no place for a temp file and the call
  // fails before it makes one.
  for (const char* bare : {"", "/"}) {
    auto none = platform::files::write_atomic(bare, "bytes", platform::files::kWritePrefix);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), fmt::format("no parent dir for {}", bare));
  }
}

TEST(RenameNoReplace, NeverOverwrites) {
  TempDir dir;
  auto a = dir.write("a.md", "A");
  auto b = dir.write("b.md", "B");
  // A taken target is a normal outcome, not an error, so callers have to look at the value as well
  // as at success. Errors are left for cases such as the missing source below.
  auto taken = platform::files::rename_noreplace(a, b);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, platform::files::RenameOutcome::target_exists);
  EXPECT_EQ(read_file(a), "A");
  EXPECT_EQ(read_file(b), "B");

  auto moved = platform::files::rename_noreplace(a, dir / "c.md");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, platform::files::RenameOutcome::renamed);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(dir.read("c.md"), "A");

  auto gone = platform::files::rename_noreplace(dir / "missing.md", dir / "d.md");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
}

// The content has to be one whole positive number that fits a process id, with spaces and a plus
// sign allowed around it. Range matters: cut to 32 bits, 4294967295 would become -1 and 4294967296
// would become 0, and both have a special meaning when a process is signalled.
TEST(LockOwner, OnlyARunningProcessIdCounts) {
  TempDir dir;
  std::string self = std::to_string(::getpid());
  struct Case {
    std::string content;
    bool alive;
  } cases[] = {
      {self + "\n", true},
      {"  +" + self + " \n", true},
      {"1\n", true},                  // init always runs
      {std::to_string(dead_pid()) + "\n", false},
      {"0\n", false},                 // would address our own process group
      {"-1\n", false},                // would address every process
      {"2147483648\n", false},        // above INT_MAX
      {"4294967295\n", false},
      {"4294967296\n", false},        // overflows 32 bits
      {"+\n", false},
      {"12abc\n", false},
      {"", false},
      {"\xff\xfe", false},
  };
  for (const auto& c : cases) {
    auto path = dir.write("x.md.lock", c.content);
    EXPECT_EQ(platform::files::lock_owner_is_alive(path), c.alive) << c.content;
  }
  // A lock file that is not there has no live owner, which is an answer and not an error.
  EXPECT_FALSE(platform::files::lock_owner_is_alive(dir / "absent.lock"));
}

TEST(FileLock, HoldsDuringActionAndIsRemovedAfterSuccessFailureAndThrow) {
  TempDir dir;
  auto note = dir.write("Inbox/plan.md", "text");
  auto lock = dir / "Inbox/plan.md.lock";
  EXPECT_EQ(platform::files::lock_path_for(note), lock);

  // The lock is checked from inside the action, the only time it exists. It holds this process's
  // id and a line feed, the form that the owner check reads.
  auto ok = platform::files::with_file_lock(note, [&]() -> base::Result<int> {
    EXPECT_EQ(read_file(lock), fmt::format("{}\n", ::getpid()));
    return 7;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  EXPECT_FALSE(fs::exists(lock));

  auto failed = platform::files::with_file_lock(note, [&]() -> base::Status { return base::fail("action said no"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "action said no");
  EXPECT_FALSE(fs::exists(lock));

  // The exception reaches the caller unchanged, and the lock is still removed on the way out. If
  // it stayed, later writers would see a live owner for as long as this process runs.
  EXPECT_THROW(platform::files::with_file_lock(note, []() -> base::Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(lock));

  // The lock file sits beside its target, so a missing folder already fails at creating the lock.
  auto nowhere = platform::files::with_file_lock(dir / "missing/x.md", []() -> base::Status { return {}; });
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(),
            fmt::format("create lock {}: No such file or directory (os error 2)", (dir / "missing/x.md.lock").string()));
}

struct StaleCase {
  const char* name;
  std::chrono::milliseconds age;  // of the lock file when the writer arrives
  bool numeric_dead_owner;        // else the lock holds text that is no number
  // Measured on the fake clock; 50 ms is a single pause between two attempts.
  std::chrono::milliseconds expected_wait;
};

// A lock exactly 30 s old is not yet stale. After one pause of 50 ms it is 30.05 s old and is
// removed. In the same way 29.99 s becomes 30.04 s, while a lock of 31 s costs no pause at all.
TEST(FileLock, StalenessNeedsAgeAboveThirtySecondsAndNoLiveOwner) {
  const StaleCase cases[] = {
      {"30 s old, dead owner: waited on once, then removed", 30s, true, 50ms},
      {"31 s old, dead owner: removed at once", 31s, true, 0ms},
      {"31 s old, not a number: removed at once", 31s, false, 0ms},
      {"29.99 s old, not a number: waited on until it ages", 29'990ms, false, 50ms},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto note = dir.write("note.md", "x");
    auto lock = dir.write("note.md.lock", c.numeric_dead_owner ? fmt::format("{}\n", dead_pid()) : "garbage\n");
    // The clock starts from the lock's real modification time, so the age is exact however slowly
    // the test runs.
    base::FakeClock clock(mtime_of(lock) + c.age);
    auto start = clock.steady_now();
    bool ran = false;
    auto result = platform::files::with_file_lock(
        note,
        [&]() -> base::Status {
          ran = true;
          // By now the stale content has been replaced by this process's own id, so the lock was
          // taken over and not just ignored.
          EXPECT_EQ(read_file(lock), fmt::format("{}\n", ::getpid()));
          return {};
        },
        clock);
    EXPECT_TRUE(result) << c.name;
    EXPECT_TRUE(ran) << c.name;
    EXPECT_EQ(clock.steady_now() - start, c.expected_wait) << c.name;
  }
}

// Age alone does not free a lock: at 31 s it is past the limit, but its owner still runs. The
// owner here is this very process, so a lock file with the caller's own id blocks it like any
// other.
TEST(FileLock, LiveOwnerMakesTheWriterGiveUpAfter200Attempts) {
  for (auto age : {1s, 31s, -5s /* modification time in the future */}) {
    TempDir dir;
    auto note = dir.write("note.md", "x");
    auto lock = dir.write("note.md.lock", fmt::format("{}\n", ::getpid()));
    base::FakeClock clock(mtime_of(lock) + age);
    auto start = clock.steady_now();
    bool ran = false;
    auto result = platform::files::with_file_lock(
        note,
        [&]() -> base::Status {
          ran = true;
          return {};
        },
        clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              fmt::format("another writer is holding {} \u2014 try again in a moment", lock.string()));
    EXPECT_FALSE(ran);
    // 200 pauses of 50 ms make 10 s, all of it on the fake clock.
    EXPECT_EQ(clock.steady_now() - start, 200 * 50ms);
    // Someone else's lock is left where it was.
    EXPECT_EQ(read_file(lock), fmt::format("{}\n", ::getpid()));
  }
}

// Real time, but short retry pauses, so contention costs milliseconds.
class QuickRetryClock final : public base::Clock {
 public:
  // Has to be real time, since the age of a lock is worked out against the modification time the
  // system gave the file.
  base::WallTime wall_now() override { return std::chrono::system_clock::now(); }
  base::SteadyTime steady_now() override { return std::chrono::steady_clock::now(); }
  // Ignores the pause asked for, so giving up after 200 attempts takes a fraction of a second
  // instead of 10 s.
  void sleep_for(std::chrono::nanoseconds) override { std::this_thread::sleep_for(1ms); }
};

// Read-increment-write under the lock, `times` successful increments. A
// writer that gives up ("another writer is holding …") tries again, as a real
// caller would; anything else is a failure.
bool bump_counter(const fs::path& counter, int times) {
  QuickRetryClock clock;
  int done = 0;
  // The limit keeps a lock that is never released from hanging the test: 200 increments allow at
  // most 20000 calls.
  for (int attempts = 0; done < times && attempts < 100 * times; ++attempts) {
    auto result = platform::files::with_file_lock(
        counter,
        [&]() -> base::Status {
          // The read has to happen under the lock too. Two writers that both read 5 before locking
          // would both write 6, and one increment would be lost.
          int value = std::stoi(read_file(counter));
          return platform::files::write_atomic(counter, std::to_string(value + 1), platform::files::kWritePrefix);
        },
        clock);
    if (result) {
      ++done;
    } else if (result.error().find("another writer is holding") == std::string::npos) {
      return false;
    }
  }
  return done == times;
}

// Both processes run the same loop on one file, so the final count is 400 only if no increment
// overwrote another.
TEST(FileLock, TwoProcessesContendingLoseNoWrite) {
  TempDir dir;
  auto counter = dir.write("counter.txt", "0");
  constexpr int kTimes = 200;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must end here, or it would go on to run the remaining checks and tests a second
  // time. Its exit status is the only way its result reaches the parent.
  if (child == 0) ::_exit(bump_counter(counter, kTimes) ? 0 : 1);
  bool parent_ok = bump_counter(counter, kTimes);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked only after the wait, so the child has been collected even when the parent's own loop
  // failed.
  EXPECT_TRUE(parent_ok);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(counter), std::to_string(2 * kTimes));
  EXPECT_FALSE(fs::exists(dir / "counter.txt.lock"));
  EXPECT_TRUE(names_starting_with(dir.path(), ".velkin-").empty());
}

}  // namespace
