// The suppress set's window, path normalisation and change generation.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/suppress_set.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SuppressSet, MarkCountsForLessThanTwoWholeSeconds) {
  testing_support::TempDir dir;
  base::FakeClock clock;
  auto set = store::SuppressSet::create(clock);
  auto path = dir / "note.md";
  EXPECT_FALSE(set->contains(path));
  set->mark(path);
  clock.advance(1900ms);
  EXPECT_TRUE(set->contains(path));
  clock.advance(100ms);
  EXPECT_FALSE(set->contains(path));
  // Marking again renews the window.
  set->mark(path);
  EXPECT_TRUE(set->contains(path));
  EXPECT_FALSE(set->contains(dir / "other.md"));
}

TEST(SuppressSet, EveryMarkRaisesTheGenerationByOne) {
  testing_support::TempDir dir;
  base::FakeClock clock;
  auto set = store::SuppressSet::create(clock);
  EXPECT_EQ(set->generation(), 0u);
  set->mark(dir / "a.md");
  set->mark(dir / "a.md");
  EXPECT_EQ(set->generation(), 2u);
  set->bump_generation();
  EXPECT_EQ(set->generation(), 3u);
}

TEST(SuppressSet, PathsMatchThroughLinksAndAfterDeletion) {
  testing_support::TempDir dir;
  base::FakeClock clock;
  auto set = store::SuppressSet::create(clock);
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");

  // Written under the link, reported under its target; the file does not
  // exist yet when it is marked.
  set->mark(dir / "link/new.md");
  testing_support::write_file(dir / "real/new.md", "x");
  EXPECT_TRUE(set->contains(dir / "real/new.md"));

  // Deleted after the mark: still matched through its parent folder.
  auto doomed = dir.write("real/doomed.md", "x");
  set->mark(doomed);
  fs::remove(doomed);
  EXPECT_TRUE(set->contains(dir / "link/doomed.md"));

  EXPECT_EQ(store::normalize_event_path("relative-and-missing/x.md"), fs::path("relative-and-missing/x.md"));
  EXPECT_EQ(store::normalize_event_path(dir / "missing/.."), dir / "missing/..");
  EXPECT_EQ(store::normalize_event_path(dir / "link/gone.md"), dir / "real/gone.md");
}

}  // namespace
