// Whole-file note writes by writers other than the editor: an index page
// written or taken away behind the writer's own permission, a body replaced
// under a kept block, and every change waiting for a writer that holds the
// note's lock.
#include "store/note_files.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "platform/lock_file.h"
#include "store/note_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using notes_test::Vault;

// Stands in for the permission callback in the lock test. A default-constructed status is success,
// so a refusal there has to come from the lock.
base::Status allowed() { return {}; }

// An empty body asks for removal, and removing a page that is not there succeeds without making
// its folder. A refused call leaves the disk as it was, whether or not the page existed.
TEST(NoteFiles, AnIndexPageIsWrittenOrTakenAwayOnlyWhereTheWriterMay) {
  struct Case {
    const char* name;
    const char* before;  // "" nothing, "file", "folder"
    const char* body;
    bool permitted;
    bool note_after;        // a regular file with `body` is there
    bool folder_made;       // wiki/a exists afterwards
    const char* error;      // "" for success
  } cases[] = {
      {"new page in a new folder", "", "# A\n", true, true, true, ""},
      {"empty body, no folder: nothing made", "", "", true, false, false, ""},
      {"empty body removes the page", "file", "", true, false, true, ""},
      {"empty body removes a folder in its place", "folder", "", true, false, true, ""},
      {"refused before a folder is made", "", "# A\n", false, false, false, "no"},
      {"refused under the lock keeps the page", "file", "", false, true, true, "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The contract vault starts with wiki/ but no wiki/a, so in the cases with nothing before, a
    // wiki/a found afterwards was made by the call under test.
    Vault v(true);
    const std::string before = "# old\n";
    if (std::string_view(c.before) == "file") v.write("wiki/a/_index.md", before);
    // Puts a directory at the page's own path. This also creates wiki/a, which is why that case
    // expects the folder to exist afterwards.
    if (std::string_view(c.before) == "folder") fs::create_directories(v.root() / "wiki/a/_index.md");
    auto written = store::write_or_remove_note(*v, "wiki/a/_index.md", c.body, [&]() -> base::Status {
      if (c.permitted) return {};
      return base::fail("no");
    });
    // Tests the first character: "" is success, and "no" has to come back from the callback word
    // for word.
    if (*c.error) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), c.error);
    } else {
      ASSERT_TRUE(written) << written.error();
    }
    EXPECT_EQ(fs::is_directory(v.root() / "wiki/a"), c.folder_made);
    EXPECT_EQ(fs::is_regular_file(v.root() / "wiki/a/_index.md"), c.note_after);
    if (c.note_after) {
      // The one case that starts with a file and still has one is the refused write, so there the
      // old text must survive. Elsewhere the page must hold the new body.
      EXPECT_EQ(v.read("wiki/a/_index.md"), std::string_view(c.before) == "file" ? before : std::string(c.body));
    }
    // Holds for refusals as well as successes: no outcome may leave the lock file beside the page.
    EXPECT_FALSE(fs::exists(platform::files::lock_path_for(v.root() / "wiki/a/_index.md")));
  }
}

TEST(NoteFiles, ABodyIsReplacedUnderTheBlockTheNoteAlreadyHas) {
  struct Case {
    const char* name;
    // nullopt leaves the file missing altogether, which is a different start from an empty file.
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"block kept", "---\nid: w\ncreated: x\n---\nold body\n", "---\nid: w\ncreated: x\n---\nnew body\n"},
      {"no block: a fresh note", "old body\n", "FRESH"},
      {"unclosed block: a fresh note", "---\nid: w\nold body\n", "FRESH"},
      {"missing: a fresh note", std::nullopt, "FRESH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    // The missing-note case writes nothing, so the root folder has to be made here before it is
    // opened.
    fs::create_directories(dir / "v");
    if (c.before) dir.write("v/wiki/reference/w.md", *c.before);
    auto root = platform::files::RootDir::open(dir / "v");
    ASSERT_TRUE(root) << root.error();
    base::FakeClock clock;
    // A failed read becomes nullopt and its error is dropped, so the missing note reaches the
    // writer as having no text.
    auto read = [](const platform::files::BeneathPath& at) -> std::optional<std::string> {
      auto bytes = platform::files::read_file_bytes(at);
      if (!bytes) return std::nullopt;
      return std::move(*bytes);
    };
    // The callback supplies the whole file, not a body to go under a block: when it is used, the
    // result is exactly "FRESH" and "new body" appears nowhere.
    auto written = store::set_body_keeping_block(
        *root, "wiki/reference/w.md", "new body\n", [] { return std::string("FRESH"); }, read, clock,
        platform::files::kWritePrefix);
    ASSERT_TRUE(written) << written.error();
    // In the first case everything through the closing "---" line stays byte for byte and "old
    // body" gives way to "new body". With no closing line, "id: w" does not count as a block and
    // is not carried over.
    EXPECT_EQ(dir.read("v/wiki/reference/w.md"), c.after);
  }
}

// Another writer holding the note's lock is waited for and never written
// over: the note keeps that writer's text.
TEST(NoteFiles, EveryChangeWaitsForAWriterHoldingTheNotesLock) {
  testing_support::TempDir dir;
  dir.write("v/wiki/a/_index.md", "theirs\n");
  dir.write("v/inbox.md", "theirs\n");
  dir.write("v/wiki/reference/w.md", "theirs\n");
  auto root = platform::files::RootDir::open(dir / "v");
  ASSERT_TRUE(root) << root.error();
  // write_or_remove_note takes a store rather than an opened root, so it gets a vault of its own
  // with the same starting text.
  Vault v(true);
  v.write("wiki/a/_index.md", "theirs\n");

  // The holder and the waiting writer have separate clocks, so time spent waiting is not charged
  // to the holder's clock.
  base::FakeClock holder_clock;
  base::FakeClock clock;
  // The expected message names the lock file's path, not the note's.
  auto locked_message = [](const fs::path& file) {
    return fmt::format("another writer is holding {} — try again in a moment",
                       platform::files::lock_path_for(file).string());
  };
  {
    // The lock lasts until the end of these braces. The successful write at the end of the test
    // depends on that release.
    auto held = platform::files::acquire_file_lock(dir / "v/inbox.md", holder_clock);
    ASSERT_TRUE(held) << held.error();
    auto written = store::write_note_file(*root, "inbox.md", "ours\n", clock);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), locked_message(dir / "v/inbox.md"));
  }
  {
    auto held = platform::files::acquire_file_lock(dir / "v/wiki/reference/w.md", holder_clock);
    ASSERT_TRUE(held) << held.error();
    // Body and fresh text are both "ours", so a write that slipped past the lock would show up
    // whichever branch it took.
    auto written = store::set_body_keeping_block(
        *root, "wiki/reference/w.md", "ours\n", [] { return std::string("ours\n"); },
        [](const platform::files::BeneathPath&) { return std::optional<std::string>(); }, clock,
        platform::files::kWritePrefix);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), locked_message(dir / "v/wiki/reference/w.md"));
  }
  {
    // This call has no clock parameter, so the waiting writer's clock is handed over through the
    // store.
    v->set_clock(clock);
    auto held = platform::files::acquire_file_lock(v.root() / "wiki/a/_index.md", holder_clock);
    ASSERT_TRUE(held) << held.error();
    auto written = store::write_or_remove_note(*v, "wiki/a/_index.md", "ours\n", allowed);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), locked_message(v.root() / "wiki/a/_index.md"));
  }
  // Checked after the locks are gone: a refused write must not have changed the text, nor left it
  // to be written later.
  EXPECT_EQ(dir.read("v/inbox.md"), "theirs\n");
  EXPECT_EQ(dir.read("v/wiki/reference/w.md"), "theirs\n");
  EXPECT_EQ(v.read("wiki/a/_index.md"), "theirs\n");

  // Once the lock is free, the write goes through.
  ASSERT_TRUE(store::write_note_file(*root, "inbox.md", "ours\n", clock));
  EXPECT_EQ(dir.read("v/inbox.md"), "ours\n");
}

}  // namespace
