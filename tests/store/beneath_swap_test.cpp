// A folder of the vault swapped for a link to a folder outside it after the
// store checked the path and before it acts (as a sync tool or a checkout can
// do at any moment) must not carry a write, a move or a removal outside: the
// act finds the place again from the root's handle and fails instead.
//
// The swap is the race's own move, renameat2(RENAME_EXCHANGE) of V/race and
// V/.race-alt (a link to the outside folder), done at a point the operation
// reaches only after it resolved its paths: the store's clock, or the Trash
// it asks first.
#include <fcntl.h>
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "note_fixture.h"
#include "platform/trash.h"
#include "store/notes.h"
#include "store/placement.h"

namespace {

namespace fs = std::filesystem;
using notes_test::Vault;

// A fake clock that runs one action the first time the wall time is read
// after it was armed.
class SwapClock final : public base::Clock {
 public:
  base::WallTime wall_now() override {
    if (auto action = std::exchange(armed_, nullptr)) action();
    return clock_.wall_now();
  }
  base::SteadyTime steady_now() override { return clock_.steady_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { clock_.sleep_for(duration); }
  void arm(std::function<void()> action) { armed_ = std::move(action); }

 private:
  base::FakeClock clock_;
  std::function<void()> armed_;
};

// A desktop Trash that refuses every item, running an action first.
class RefusingTrash final : public platform::Trash {
 public:
  explicit RefusingTrash(std::function<void()> action) : action_(std::move(action)) {}
  base::Status move_to_trash(const fs::path&) override {
    action_();
    return base::fail("no desktop Trash here");
  }

 private:
  std::function<void()> action_;
};

// Every name below a folder with its bytes ("<folder>" for folders).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    out[name] = entry.is_directory() ? "<folder>" : testing_support::read_file(entry.path());
  }
  return out;
}

class SwappedFolder : public ::testing::Test {
 protected:
  SwappedFolder() {
    fs::create_directories(outside());
    testing_support::write_file(outside() / "note.md", "outside note");
    testing_support::write_file(outside() / "blank.md", "outside blank");
    fs::create_directories(outside() / "new");
    fs::create_directories(v.root() / "race");
    fs::create_directory_symlink(outside(), v.root() / ".race-alt");
    before_ = snapshot(outside());
    v->set_clock(clock);
  }

  fs::path outside() const { return v.dir / "outside"; }

  // Exchanges V/race and V/.race-alt: first V/race becomes the link to the
  // outside folder, and the real folder waits at V/.race-alt.
  void swap() {
    ASSERT_EQ(::renameat2(AT_FDCWD, (v.root() / "race").c_str(), AT_FDCWD, (v.root() / ".race-alt").c_str(),
                          RENAME_EXCHANGE),
              0);
  }

  // Lists the vault, so that the operation under test finds its note without
  // walking (a walk reads the clock too), then arms the swap.
  void swap_at_next_clock_reading() {
    ASSERT_TRUE(v->list());
    clock.arm([this] {
      swap();
      swapped = fs::is_symlink(v.root() / "race");
    });
  }

  void expect_outside_untouched() const { EXPECT_EQ(snapshot(outside()), before_); }

  Vault v{false};
  SwapClock clock;
  bool swapped = false;

 private:
  std::map<std::string, std::string> before_;
};

// The failure comes from the act itself, which meets the link at the moment
// of use (a link on the way is ELOOP; a link where a folder is opened as the
// last component, ENOTDIR), not from the check before it.
bool link_met_at_use(std::string_view error) {
  return error.ends_with(": Too many levels of symbolic links (os error 40)") ||
         error.ends_with(": Not a directory (os error 20)");
}

TEST_F(SwappedFolder, WritingANoteDoesNotWriteOutside) {
  v.write("race/note.md", "---\nid: n1\n---\n\n# Note\n\nold");
  swap_at_next_clock_reading();
  auto written = v->notes().write("n1", "# Note\n\nnew");
  ASSERT_FALSE(written);
  EXPECT_TRUE(swapped);
  EXPECT_PRED1(link_met_at_use, written.error());
  expect_outside_untouched();
  EXPECT_EQ(v.read(".race-alt/note.md"), "---\nid: n1\n---\n\n# Note\n\nold");
}

TEST_F(SwappedFolder, MovingANoteIntoTheFolderDoesNotMoveItOutside) {
  v.write("note.md", "---\nid: n2\n---\n\n# Note\n\nbody");
  swap_at_next_clock_reading();
  auto moved = v->notes().move_note("n2", "race");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(swapped);
  EXPECT_TRUE(moved.error().starts_with("move note.md to race/note.md: ")) << moved.error();
  EXPECT_PRED1(link_met_at_use, moved.error());
  expect_outside_untouched();
  EXPECT_TRUE(v.exists("note.md"));
}

TEST_F(SwappedFolder, TrashingIntoTheVaultsOwnTrashDoesNotTakeTheOutsideFile) {
  v.write("race/blank.md", "---\nid: n3\n---\n\n");
  ASSERT_TRUE(v->list());
  RefusingTrash trash([this] { swap(); });
  v->set_trash(trash);
  auto discarded = v->notes().discard_blank("n3");
  ASSERT_FALSE(discarded);
  EXPECT_TRUE(fs::is_symlink(v.root() / "race"));
  EXPECT_TRUE(discarded.error().starts_with("trash race/blank.md: ")) << discarded.error();
  EXPECT_PRED1(link_met_at_use, discarded.error());
  expect_outside_untouched();
  EXPECT_FALSE(v.exists(".velkin/trash/blank.md"));
  EXPECT_TRUE(v.exists(".race-alt/blank.md"));
}

TEST_F(SwappedFolder, CreatingANoteInANewFolderDoesNotCreateItOutside) {
  // The outside folder has a "new" folder too, so a write that followed the
  // link would land there.
  swap_at_next_clock_reading();
  auto created = v->notes().create_with_policy("race/new", "# Fresh\n", false);
  ASSERT_FALSE(created);
  EXPECT_TRUE(swapped);
  EXPECT_PRED1(link_met_at_use, created.error());
  expect_outside_untouched();
  EXPECT_TRUE(fs::is_empty(v.root() / ".race-alt/new"));
}

// The path-taking placements (kept for callers that hold the root as a path)
// work beneath the root as well: `before` runs after the name was chosen.
TEST_F(SwappedFolder, PlacementsByPathDoNotFollowASwappedFolder) {
  v.write("race/note.md", "inside");
  auto moved = store::move_to_free_name(
      v.root(), v.root() / "race/note.md", [] { return std::string("moved.md"); },
      [&](const std::string&) -> base::Status {
        swap();
        return {};
      },
      [](const std::string& candidate, const std::string& error) { return candidate + ": " + error; });
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("moved.md: ")) << moved.error();
  EXPECT_PRED1(link_met_at_use, moved.error());
  swap();
  ASSERT_FALSE(fs::is_symlink(v.root() / "race"));

  auto written = store::write_to_free_name(
      v.root(), "fresh", [] { return std::string("race/fresh.md"); },
      [&](const std::string&) -> base::Status {
        swap();
        return {};
      });
  ASSERT_FALSE(written);
  EXPECT_PRED1(link_met_at_use, written.error());
  expect_outside_untouched();
  EXPECT_FALSE(v.exists("moved.md"));
}

}  // namespace

// The full-text index is opened by path inside the engine; it must stay in
// the .velkin folder the store opened, even when .velkin is swapped for a
// link to an outside folder holding a "search" folder of its own.
TEST(SwappedVelkinFolder, SearchIndexWritesStayInTheVault) {
  Vault v{false};
  v.write("a.md", "---\nid: a1\n---\n\n# Alpha\n\nfirst words");
  ASSERT_TRUE(v->search("first", 10, false));
  ASSERT_NE(v->search_index(), nullptr);
  fs::path outside = v.dir / "outside";
  fs::create_directories(outside / "search");
  testing_support::write_file(outside / "search" / "iamglass", "outside index");
  testing_support::write_file(outside / "canary.md", "outside");
  auto before = snapshot(outside);
  fs::create_directory_symlink(outside, v.root() / ".velkin-alt");
  ASSERT_EQ(::renameat2(AT_FDCWD, (v.root() / ".velkin").c_str(), AT_FDCWD, (v.root() / ".velkin-alt").c_str(),
                        RENAME_EXCHANGE),
            0);
  // A changed note is indexed on the next search: the commit goes to the
  // folder the store holds open, now named .velkin-alt.
  v.write("a.md", "---\nid: a1\n---\n\n# Alpha\n\nsecond words");
  v->suppress()->bump_generation();
  (void)v->search("second", 10, false);
  EXPECT_EQ(snapshot(outside), before);
}
