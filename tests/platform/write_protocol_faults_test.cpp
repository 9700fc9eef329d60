// The failure paths of the write protocol (atomic writes, the no-replace
// rename, lock files), reached through a file system that fails a chosen call:
// each failure must come back as its exact sentence, leave the target as it
// was (old bytes, or absent), and leave no temporary file, lock file or open
// descriptor behind.
#include <gtest/gtest.h>
#include <errno.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/lock_file.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Call = testing_support::FaultyFileSystem::Call;
using platform::files::RenameOutcome;
using testing_support::FaultyFileSystem;
using testing_support::read_file;
using testing_support::TempDir;
using namespace std::chrono_literals;

// Twenty-six bytes, longer than every write limit in the table: a limit of 3 takes nine writes,
// and a limit of 4 makes sure there is a second write for a fault to hit.
constexpr std::string_view kNew = "new bytes, more than a few";

// Calls are counted per kind, starting at 1. The fault hits call `nth` and the `times - 1` calls
// of that kind after it, so `{create, 1, EEXIST, 3}` fails creates 1 to 3 and lets the fourth
// through.
struct Fault {
  Call call;
  int nth;
  int error;
  int times = 1;
};

// The count takes in calls that were made to fail as well as those that went through, which is how
// a retry shows up.
struct CallCount {
  Call call;
  int expected;
};

// Returns every name, whatever its prefix or suffix, so comparing with an exact set catches a
// leftover temporary or lock file without knowing what it is called. The set also makes the order
// of the directory listing irrelevant.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Listing the directory opens a descriptor of its own, which is counted too. It adds the same
// amount to each call, so only the difference between two calls means anything.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Throws instead of asserting because gtest's fatal assertions need a function that returns void.
// An exception that escapes still fails the running test.
platform::files::BeneathPath beneath(const fs::path& root, std::string_view rel) {
  auto opened = platform::files::RootDir::open(root);
  if (!opened) throw std::runtime_error(opened.error());
  auto place = platform::files::BeneathPath::from_relative(*opened, rel);
  if (!place) throw std::runtime_error("not a relative path");
  return *place;
}

// "{target}", "{folder}" and "{lock}" in an expected sentence stand for the
// paths of the case at hand.
std::string expand(std::string_view sentence, const fs::path& target) {
  std::string out(sentence);
  // Replaces the first occurrence of a key only, so a sentence may name each placeholder once. A
  // key that is absent leaves the sentence alone.
  auto put = [&](std::string_view key, const std::string& value) {
    if (auto at = out.find(key); at != std::string::npos) out.replace(at, key.size(), value);
  };
  put("{target}", target.string());
  put("{folder}", target.parent_path().string());
  put("{lock}", target.string() + ".lock");
  return out;
}

// The rows of the table fill these fields by position, so a new field belongs at the end, and a
// row that wants `counts` has to spell out everything before it.
struct WriteCase {
  const char* name;
  bool replace;                       // write_atomic; else write_atomic_new
  // Also the state expected afterwards whenever the new bytes were not placed, whether the call
  // failed or found the target taken.
  std::optional<std::string> before;  // the target's bytes, or no target
  std::vector<Fault> faults;
  std::size_t write_limit = 0;        // bytes taken per write; 0 for all
  const char* sentence = nullptr;     // the failure; none when the call succeeds
  // Compared only when `sentence` is null. In a failing row it is there just to reach the fields
  // behind it.
  RenameOutcome outcome = RenameOutcome::renamed;
  // Kinds that are not listed go unchecked, so an empty list says nothing about how many calls
  // were made.
  std::vector<CallCount> counts = {};
};

const std::vector<WriteCase>& write_cases() {
  // The counts follow from the faults. A clean run flushes twice, once for the file and once for
  // the folder, so one interrupted flush makes three: the failed one, its retry and the folder's.
  // Three taken names make four creates. A refused no-replace rename is followed by one link of
  // the target and one unlink of the temporary.
  static const std::vector<WriteCase> cases = {
      {"the whole protocol: one temporary, two flushes (file, then folder), one rename, one close",
       true, "old", {}, 0, nullptr, RenameOutcome::renamed,
       {{Call::create, 1}, {Call::fsync, 2}, {Call::rename, 1}, {Call::unlink, 0}, {Call::close, 1}}},
      {"ENOSPC on the first write", true, "old", {{Call::write, 1, ENOSPC}}, 0,
       "write {target}: No space left on device (os error 28)"},
      {"ENOSPC after a short write", true, "old", {{Call::write, 2, ENOSPC}}, 4,
       "write {target}: No space left on device (os error 28)"},
      {"short writes go on until every byte is written", true, "old", {}, 3},
      {"an interrupted write is retried", true, "old", {{Call::write, 1, EINTR, 2}}},
      {"EIO on flushing the temporary file", true, "old", {{Call::fsync, 1, EIO}}, 0,
       "sync {target}: Input/output error (os error 5)"},
      {"an interrupted flush is retried", true, "old", {{Call::fsync, 1, EINTR}}, 0, nullptr,
       RenameOutcome::renamed, {{Call::fsync, 3}}},
      {"EIO on flushing the folder after the rename is no failure", true, "old", {{Call::fsync, 2, EIO}}},
      {"EXDEV on the rename", true, "old", {{Call::rename, 1, EXDEV}}, 0,
       "rename into {target}: Invalid cross-device link (os error 18)"},
      {"EACCES on the rename", true, std::nullopt, {{Call::rename, 1, EACCES}}, 0,
       "rename into {target}: Permission denied (os error 13)"},
      {"EEXIST on the exclusive create three times, then a free name", true, "old",
       {{Call::create, 1, EEXIST, 3}}, 0, nullptr, RenameOutcome::renamed, {{Call::create, 4}}},
      {"EACCES on the exclusive create", true, "old", {{Call::create, 1, EACCES}}, 0,
       "temp file in {folder}: Permission denied (os error 13)", RenameOutcome::renamed, {{Call::create, 1}}},
      {"every temporary name taken", true, "old", {{Call::create, 1, EEXIST, FaultyFileSystem::kEveryCall}}, 0,
       "temp file in {folder}: File exists (os error 17)"},

      {"new: the whole protocol", false, std::nullopt, {}, 0, nullptr, RenameOutcome::renamed,
       {{Call::create, 1}, {Call::fsync, 2}, {Call::rename_noreplace, 1}, {Call::rename, 0}, {Call::close, 1}}},
      {"new: ENOSPC on the write", false, std::nullopt, {{Call::write, 1, ENOSPC}}, 0,
       "write {target}: No space left on device (os error 28)"},
      {"new: EIO on the flush", false, std::nullopt, {{Call::fsync, 1, EIO}}, 0,
       "sync {target}: Input/output error (os error 5)"},
      {"new: EEXIST on the exclusive create twice", false, std::nullopt, {{Call::create, 1, EEXIST, 2}}},
      {"new: a target already there is kept", false, "old", {}, 0, nullptr, RenameOutcome::target_exists},
      {"new: a target that appears at the rename", false, std::nullopt, {{Call::rename_noreplace, 1, EEXIST}}, 0,
       nullptr, RenameOutcome::target_exists},
      {"new: EXDEV on the rename", false, std::nullopt, {{Call::rename_noreplace, 1, EXDEV}}, 0,
       "rename into {target}: Invalid cross-device link (os error 18)"},
      {"new: no RENAME_NOREPLACE, so link and unlink", false, std::nullopt, {{Call::rename_noreplace, 1, EINVAL}},
       0, nullptr, RenameOutcome::renamed, {{Call::link, 1}, {Call::unlink, 1}}},
      {"new: no RENAME_NOREPLACE, and the link refuses a target already there", false, "old",
       {{Call::rename_noreplace, 1, ENOSYS}}, 0, nullptr, RenameOutcome::target_exists, {{Call::link, 1}}},
      {"new: no RENAME_NOREPLACE, and EACCES on the link", false, std::nullopt,
       {{Call::rename_noreplace, 1, EINVAL}, {Call::link, 1, EACCES}}, 0,
       "rename into {target}: Permission denied (os error 13)"},
      {"new: no RENAME_NOREPLACE, and the temporary cannot be unlinked: the link is undone", false, std::nullopt,
       {{Call::rename_noreplace, 1, EINVAL}, {Call::unlink, 1, EIO}}, 0,
       "rename into {target}: Input/output error (os error 5)"},
  };
  return cases;
}

// Runs every write case through `write`, which is handed the target's path,
// the bytes and the file system.
template <class Write>
void check_write_cases(Write&& write) {
  for (const WriteCase& c : write_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so a file left behind by one case cannot show up in the
    // listing of the next.
    TempDir dir;
    fs::create_directory(dir / "Notes");
    fs::path target = dir / "Notes/plan.md";
    // Written outside the faulty file system, so the setup neither uses up a fault nor adds to the
    // call counts.
    if (c.before) testing_support::write_file(target, *c.before);
    FaultyFileSystem faulty;
    for (const Fault& fault : c.faults) faulty.fail(fault.call, fault.nth, fault.error, fault.times);
    faulty.limit_writes(c.write_limit);

    // Taken once the setup is done and compared right after the call, on failures as well as
    // successes. In the variant beneath a root, the root is opened inside `write`, so its
    // descriptor has to be gone by then too.
    int descriptors = open_descriptors();
    base::Result<RenameOutcome> result = write(c.replace, target, faulty);
    EXPECT_EQ(open_descriptors(), descriptors);

    if (c.sentence != nullptr) {
      // A failed ASSERT leaves this function, so the cases after it do not run. The trace set
      // above names the case that stopped it.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), expand(c.sentence, target));
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.outcome);
    }
    // Only a successful `renamed` puts the new bytes in place. An injected EEXIST on the
    // no-replace rename succeeds with `target_exists` although no file ever appeared, so with no
    // earlier target the folder must end up empty.
    bool placed = result && *result == RenameOutcome::renamed;
    std::optional<std::string> after = placed ? std::optional<std::string>(kNew) : c.before;
    if (after) {
      EXPECT_EQ(read_file(target), *after);
      // Equality with the one name checks two things at once: the target is there, and nothing
      // else is.
      EXPECT_EQ(names_in(dir / "Notes"), std::set<std::string>{"plan.md"});
    } else {
      EXPECT_EQ(names_in(dir / "Notes"), std::set<std::string>{});
    }
    for (const CallCount& count : c.counts) {
      EXPECT_EQ(faulty.calls(count.call), count.expected) << "call kind " << static_cast<int>(count.call);
    }
  }
}

TEST(WriteProtocolFaults, AtomicWriteByPath) {
  check_write_cases(
      [](bool replace, const fs::path& target, platform::files::FileSystem& fs) -> base::Result<RenameOutcome> {
        if (!replace) return platform::files::write_atomic_new(target, kNew, platform::files::kWritePrefix, fs);
        // The replacing write reports success without an outcome, so success is mapped to
        // `renamed` to fit the table's common result type.
        auto written = platform::files::write_atomic(target, kNew, platform::files::kWritePrefix, fs);
        if (!written) return base::fail(written.error());
        return RenameOutcome::renamed;
      });
}

TEST(WriteProtocolFaults, AtomicWriteBeneathRoot) {
  check_write_cases(
      [](bool replace, const fs::path& target, platform::files::FileSystem& fs) -> base::Result<RenameOutcome> {
        // Going up two levels from `Notes/plan.md` gives the temporary folder, which becomes the
        // root. The sentences are still expanded with the full target path, so this form must
        // report the same path as the one that takes a path.
        auto place = beneath(target.parent_path().parent_path(), "Notes/plan.md");
        if (!replace) return platform::files::write_atomic_new(place, kNew, platform::files::kVaultSettingsPrefix, fs);
        auto written = platform::files::write_atomic(place, kNew, platform::files::kVaultSettingsPrefix, fs);
        if (!written) return base::fail(written.error());
        return RenameOutcome::renamed;
      });
}

struct LockCase {
  const char* name;
  std::vector<Fault> faults;
  std::size_t write_limit = 0;
  const char* sentence = nullptr;  // the failure; none when the lock is taken
  // Time spent waiting for the lock, matched exactly against the fake clock. Zero means that the
  // attempt must succeed or fail without waiting.
  std::chrono::milliseconds waited = 0ms;
};

// Each EEXIST costs one wait of 50 ms: two give 100 ms before the third create succeeds, and
// giving up comes after 200 of them, ten seconds on the fake clock. With a limit of one byte, the
// process id and its newline always need at least two writes, so a fault on the second one leaves
// a partly written lock file to clean up.
const LockCase kLockCases[] = {
    {"ENOSPC on writing the owner's process id", {{Call::write, 1, ENOSPC}}, 0,
     "initialize lock {lock}: No space left on device (os error 28)"},
    {"EIO on writing the process id after a short write", {{Call::write, 2, EIO}}, 1,
     "initialize lock {lock}: Input/output error (os error 5)"},
    {"short writes of the process id", {}, 1},
    {"EACCES on the exclusive create", {{Call::create, 1, EACCES}}, 0,
     "create lock {lock}: Permission denied (os error 13)"},
    {"EEXIST twice with no lock file to judge: waited on, then taken", {{Call::create, 1, EEXIST, 2}}, 0, nullptr,
     100ms},
    {"EEXIST on every attempt", {{Call::create, 1, EEXIST, FaultyFileSystem::kEveryCall}}, 0,
     "another writer is holding {lock} \u2014 try again in a moment", 200 * 50ms},
};

template <class Acquire>
void check_lock_cases(Acquire&& acquire) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The guarded file is made without the faulty file system and is never meant to change. Its
    // text is compared again at the end.
    fs::path guarded = dir.write("Inbox/plan.md", "text");
    fs::path lock_path = dir / "Inbox/plan.md.lock";
    FaultyFileSystem faulty;
    for (const Fault& fault : c.faults) faulty.fail(fault.call, fault.nth, fault.error, fault.times);
    faulty.limit_writes(c.write_limit);
    base::FakeClock clock;
    auto start = clock.steady_now();

    int descriptors = open_descriptors();
    {
      // The inner block ends the lock's life before descriptors are counted, so whatever its
      // destructor closes is included in the check.
      base::Result<platform::files::FileLock> lock = acquire(guarded, clock, faulty);
      EXPECT_EQ(clock.steady_now() - start, c.waited);
      if (c.sentence != nullptr) {
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error(), expand(c.sentence, guarded));
        // A lock file that was created but could not be filled in must be removed again. Left in
        // place, it would hold up the next writer.
        EXPECT_EQ(names_in(dir / "Inbox"), std::set<std::string>{"plan.md"});
      } else {
        ASSERT_TRUE(lock) << lock.error();
        EXPECT_EQ(lock->path(), lock_path);
        EXPECT_EQ(read_file(lock_path), fmt::format("{}\n", ::getpid()));
        // Released by hand so that the unlink count and the folder can be checked while the object
        // still exists, which shows that `release` itself removes the file.
        lock->release();
        EXPECT_EQ(faulty.calls(Call::unlink), 1);
        EXPECT_EQ(names_in(dir / "Inbox"), std::set<std::string>{"plan.md"});
      }
    }
    // The close count that follows depends on whether a lock file was ever created. A failed case
    // without any write never got past the create and expects 0 closes; a failed write or a lock
    // that was taken expects exactly 1.
    EXPECT_EQ(open_descriptors(), descriptors);
    // The lock file was closed through the file system it was made with.
    EXPECT_EQ(faulty.calls(Call::close), c.sentence != nullptr && faulty.calls(Call::write) == 0 ? 0 : 1);
    EXPECT_EQ(read_file(guarded), "text");
  }
}

TEST(WriteProtocolFaults, LockFileByPath) {
  check_lock_cases([](const fs::path& guarded, base::Clock& clock, platform::files::FileSystem& fs) {
    return platform::files::acquire_file_lock(guarded, clock, fs);
  });
}

TEST(WriteProtocolFaults, LockFileBeneathRoot) {
  check_lock_cases([](const fs::path& guarded, base::Clock& clock, platform::files::FileSystem& fs) {
    // The root is found by going up two levels from `Inbox/plan.md`. The lock must still report
    // the full path, since the shared checks compare it with the same `lock_path`.
    return platform::files::acquire_file_lock(beneath(guarded.parent_path().parent_path(), "Inbox/plan.md"), clock, fs);
  });
}

// with_file_lock hands the file system on: a lock that cannot be written is
// reported without running the action.
TEST(WriteProtocolFaults, WithFileLockPassesTheFileSystemOn) {
  TempDir dir;
  fs::path guarded = dir.write("plan.md", "text");
  FaultyFileSystem faulty;
  // The create is left to succeed, so the lock file exists when its first write fails, and the
  // last check can tell whether it was removed.
  faulty.fail(Call::write, 1, EDQUOT);
  bool ran = false;
  auto result = platform::files::with_file_lock(
      guarded,
      [&]() -> base::Status {
        ran = true;
        return {};
      },
      base::real_clock(), faulty);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), fmt::format("initialize lock {}.lock: Disk quota exceeded (os error 122)", guarded.string()));
  EXPECT_FALSE(ran);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plan.md"});
}

}  // namespace
