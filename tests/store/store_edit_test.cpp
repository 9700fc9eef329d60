// The guarded edit as the store's writers run it: the lock is held while the
// steps run, the checks come in their order with their kinds, the place is
// marked for the watcher only when asked and only right before a write, and
// a refused edit writes nothing and leaves no lock or temporary file.
#include "store/store_edit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/sys_error.h"
#include "note_fixture.h"
#include "platform/lock_file.h"
#include "store/corpus_store.h"
#include "store/revision.h"

namespace {

namespace fs = std::filesystem;
using store::Change;
using store::FileEdit;
using store::Found;
using notes_test::Vault;

class StoreEdit : public ::testing::Test {
 protected:
  StoreEdit() { vault_.write("notes/a.md", "old"); }

  fs::path note() const { return vault_.root() / "notes/a.md"; }
  bool locked() const { return fs::exists(platform::files::lock_path_for(note())); }
  std::uint64_t marks() const { return vault_.store->suppress()->generation(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(vault_.root() / "notes")) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  Vault vault_{false};
};

TEST_F(StoreEdit, EachStepRunsUnderTheLockAndARefusalWritesNothing) {
  enum class Apply { replace, refuse, create_taken };
  struct Case {
    std::string label;
    std::string bytes;  // the note before the edit
    std::optional<std::string> utf8;
    std::optional<std::string> expected_revision;
    bool own_check_refuses;
    Apply apply;
    bool suppress;
    // Expected: the sentence (empty: the edit succeeds) and its kind.
    std::string sentence;
    base::ErrorCode code;
    bool applied;
    bool marked;
  };
  const std::string stale = store::revision_of("older");
  const std::vector<Case> cases = {
      {"all checks pass", "old", "not text", store::revision_of("old"), false, Apply::replace, true, "",
       base::ErrorCode::failed, true, true},
      {"no mark unless asked", "old", std::nullopt, std::nullopt, false, Apply::replace, false, "",
       base::ErrorCode::failed, true, false},
      {"UTF-8 comes first", "\xff", "not text", stale, true, Apply::replace, true, "not text", base::ErrorCode::failed,
       false, false},
      {"then the revision, a conflict", "old", "not text", stale, true, Apply::replace, true,
       fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", stale,
                   store::revision_of("old")),
       base::ErrorCode::conflict, false, false},
      {"then the caller's own check", "old", "not text", store::revision_of("old"), true, Apply::replace, true,
       "not now", base::ErrorCode::failed, false, false},
      {"a refusing apply", "old", std::nullopt, std::nullopt, false, Apply::refuse, true, "does not apply",
       base::ErrorCode::failed, true, false},
      {"a write that fails", "old", std::nullopt, std::nullopt, false, Apply::create_taken, true,
       fmt::format("already exists: {}", note().string()), base::ErrorCode::conflict, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vault_.write("notes/a.md", c.bytes);
    const std::uint64_t marks_before = marks();
    bool applied = false;
    bool locked_while_checking = false;
    bool locked_while_applying = false;
    FileEdit edit{.utf8 = c.utf8,
                  .expected_revision = c.expected_revision,
                  .check = [&](const Found&) -> base::Outcome<void> {
                    locked_while_checking = locked();
                    if (c.own_check_refuses) return base::fail("not now");
                    return {};
                  },
                  .apply = [&](Found& found) -> base::Outcome<Change> {
                    applied = true;
                    locked_while_applying = locked();
                    EXPECT_EQ(found, Found(c.bytes));
                    switch (c.apply) {
                      case Apply::replace:
                        return Change::replace("new");
                      case Apply::refuse:
                        return base::fail("does not apply");
                      case Apply::create_taken:
                        return Change::create("new");
                    }
                    return Change::keep();
                  },
                  .suppress = c.suppress};
    auto edited = store::edit_file(*vault_, "notes/a.md", std::move(edit));
    EXPECT_EQ(applied, c.applied);
    if (applied) {
      EXPECT_TRUE(locked_while_applying);
    }
    EXPECT_EQ(marks() - marks_before, c.marked ? 1u : 0u);
    if (c.marked) {
      EXPECT_TRUE(vault_.store->suppress()->contains(note()));
    }
    if (c.sentence.empty()) {
      ASSERT_TRUE(edited) << edited.error().sentence;
      EXPECT_TRUE(locked_while_checking);
      EXPECT_TRUE(edited->written);
      EXPECT_EQ(edited->revision, store::revision_of("new"));
      EXPECT_EQ(vault_.read("notes/a.md"), "new");
      // The answer still holds the lock, so the caller can describe the
      // file before another writer changes it.
      EXPECT_TRUE(locked());
      edited->lock.release();
    } else {
      ASSERT_FALSE(edited);
      EXPECT_EQ(edited.error().sentence, c.sentence);
      EXPECT_EQ(edited.error().code, c.code);
      EXPECT_EQ(vault_.read("notes/a.md"), c.bytes);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"a.md"});
  }
}

TEST_F(StoreEdit, DefaultReadAndPlacesThatCannotBeFound) {
  // The default read refuses a missing file with the system's text, before
  // any step runs; the status form keeps the sentence alone.
  bool applied = false;
  auto apply = [&](Found&) -> base::Outcome<Change> {
    applied = true;
    return Change::replace("x");
  };
  auto missing = store::edit_status(store::edit_file(*vault_, "notes/b.md", {.apply = apply}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), base::system_error_text(ENOENT));
  EXPECT_FALSE(applied);

  // A path that leaves the vault is refused before anything is locked.
  auto outside = store::edit_file(*vault_, "../elsewhere.md", {.apply = apply});
  ASSERT_FALSE(outside);
  EXPECT_FALSE(outside.error().sentence.empty());
  EXPECT_FALSE(applied);
  EXPECT_FALSE(fs::exists(vault_.root().parent_path() / "elsewhere.md.lock"));
  EXPECT_EQ(names(), std::vector<std::string>{"a.md"});
}

}  // namespace
