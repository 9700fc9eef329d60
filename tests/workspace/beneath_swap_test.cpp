// A folder of the vault swapped for a link to a folder outside it while a
// workspace operation works in it, as a sync tool or a checkout can do at
// any moment: nothing outside may be read, created, written or removed,
// lock files and temporaries included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/revision.h"
#include "support/folder_swap.h"
#include "support/temp_dir.h"
#include "workspace/agent_reads.h"
#include "workspace/note_operations.h"
#include "workspace/open_requests.h"

namespace {
namespace fs = std::filesystem;
using testing_support::FolderSwap;

constexpr int kRacingRounds = 400;

// Writing and taking open requests have no seam between check and use to
// stop at, so `.velkin` trades places with the link continually meanwhile.
TEST(WorkspaceSwap, OpenRequestsStayInsideWhileVelkinIsSwapped) {
  testing_support::TempDir dir;
  const fs::path vault = dir / "vault";
  fs::create_directories(vault / ".velkin");
  FolderSwap swap(vault, ".velkin", dir / "outside");
  testing_support::write_file(swap.outside() / "workspace-open.json", R"({"id":"outside","kind":"note"})");
  const auto outside_before = swap.outside_entries();
  {
    testing_support::SwapLoop loop(swap);
    for (int round = 0; round < kRacingRounds; ++round) {
      (void)workspace::write_open_request(vault, "Inbox/a.md", "note");
      auto taken = workspace::take_open_request(vault);
      if (taken && *taken) {
        EXPECT_EQ((*taken)->id, "Inbox/a.md");
      }
    }
  }
  EXPECT_EQ(swap.outside_entries(), outside_before);
}

// `notes update`: the note's lock is busy once its path is checked; while
// the operation waits, the note's folder trades places with the link.
TEST(WorkspaceSwap, NotesUpdateNeverFollowsTheSwappedFolderOut) {
  testing_support::TempDir dir;
  const fs::path vault = dir / "vault";
  const std::string note = "---\nid: 01N\n---\n# N\n\nbody\n";
  dir.write("vault/Notes/n.md", note);
  workspace::HeadlessRoot entry{.id = "default", .label = "Notes", .path = vault, .read_only = false,
                                .is_default = true};
  auto root = workspace::open_root_entry(entry);
  ASSERT_TRUE(root) << root.error();
  auto document = workspace::note_metrics(*root, "Notes/n.md");
  ASSERT_TRUE(document) << document.error();

  FolderSwap swap(vault, "Notes", dir / "outside");
  fs::copy_file(vault / "Notes/n.md", swap.outside() / "n.md");
  const auto outside_before = swap.outside_entries();
  testing_support::plant_busy_lock(vault / "Notes/n.md");
  testing_support::SleepHookClock hook([&] {
    fs::remove(vault / "Notes/n.md.lock");
    swap.swap();
  });
  root->store.set_clock(hook);

  EXPECT_FALSE(workspace::check_note_writable(*root, "Notes/n.md", "changed\n", document->revision));
  EXPECT_TRUE(hook.fired());
  EXPECT_EQ(swap.outside_entries(), outside_before);
  EXPECT_EQ(testing_support::read_file(swap.swapped_real() / "n.md"), note);
  EXPECT_FALSE(fs::exists(fs::symlink_status(swap.swapped_real() / "n.md.lock")));
}

}  // namespace
