// A folder of the vault swapped for a link to a folder outside it after the
// contract code checked its paths, as a sync tool or a checkout can do at
// any moment: nothing outside may be read, created, written or removed,
// lock files and temporaries included.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "contract_write_fixture.h"
#include "store/revision.h"
#include "support/folder_swap.h"
#include "vault/chat_folders.h"
#include "vault/chats.h"
#include "vault/chats_commands.h"
#include "vault/contract_note.h"

namespace {
namespace fs = std::filesystem;
using testing_support::FolderSwap;
using testing_support::read_file;
using testing_support::SleepHookClock;

constexpr const char* kManifest = R"({"folders":[]})";

struct SwapVault : contract_testing::Vaults {
  std::string root = active_contract_vault();
  std::shared_ptr<store::SuppressSet> suppress = store::SuppressSet::create(clock);
  vault::OpenRootLookup open_roots =
      [this](const fs::path& folder) -> base::Result<std::shared_ptr<store::SuppressSet>> {
    if (folder == fs::path(root)) return suppress;
    return std::shared_ptr<store::SuppressSet>();
  };
};

// Each writer is made to wait on a busy lock file once it has checked its
// places; while it waits, `folder` and the link to outside trade names.
TEST(ContractSwap, WritersWaitingOnALockNeverFollowTheSwappedFolderOut) {
  struct Case {
    const char* name;
    const char* folder;       // swapped while the writer waits
    const char* guarded;      // the file whose lock it waits on
    const char* mirrored;     // copied outside first (below `folder`), so a followed path finds it; or nullptr
    std::function<bool(SwapVault&)> act;  // whether the operation succeeded
  } cases[] = {
      {"chat write", "chats", "chats/a.md", nullptr,
       [](SwapVault& v) { return vault::write_chat(v.env, v.root, "a", "# A\n", std::nullopt).has_value(); }},
      {"chat replace", "chats", "chats/b.md", "b.md",
       [](SwapVault& v) {
         return vault::write_chat(v.env, v.root, "b", "# B2\n", store::revision_of("# B\n")).has_value();
       }},
      {"chat archive", "chats", "chats/b.md", "b.md",
       [](SwapVault& v) { return vault::tavrin_archive_chat(v.env, {v.root, "b"}).has_value(); }},
      {"chat rename", "chats", "chats/b.md", "b.md",
       [](SwapVault& v) { return vault::tavrin_rename_chat(v.env, {v.root, "b", "c"}).has_value(); }},
      {"chat folders write", ".velkin", ".velkin/chat-folders.json", "chat-folders.json",
       [](SwapVault& v) {
         return vault::tavrin_write_chat_folders(v.env, {v.root, "{}", store::revision_of(kManifest)}).has_value();
       }},
      {"contract note create", "wiki", "wiki/_inbox/.velkin-note-create", nullptr,
       [](SwapVault& v) {
         return vault::tavrin_write_note(v.env, v.open_roots, {v.root, "idea", "# Idea\n"}).has_value();
       }},
  };
  for (const auto& c : cases) {
    SwapVault v;
    const fs::path root(v.root);
    v.dir.write("vault/chats/b.md", "# B\n");
    v.dir.write("vault/.velkin/chat-folders.json", kManifest);
    fs::create_directories(root / "wiki/_inbox");
    FolderSwap swap(root, c.folder, v.dir / "outside");
    if (c.mirrored) fs::copy_file(root / c.folder / c.mirrored, swap.outside() / c.mirrored);
    const auto outside_before = swap.outside_entries();

    testing_support::plant_busy_lock(root / c.guarded);
    SleepHookClock hook([&] {
      fs::remove(root / (std::string(c.guarded) + ".lock"));
      swap.swap();
    });
    v.env.clock = &hook;

    EXPECT_FALSE(c.act(v)) << c.name;
    EXPECT_TRUE(hook.fired()) << c.name;
    EXPECT_EQ(swap.outside_entries(), outside_before) << c.name;
    // The lock was taken in the real folder, wherever it went, and removed.
    const fs::path real_lock =
        swap.swapped_real() / (fs::path(c.guarded).lexically_relative(c.folder).string() + ".lock");
    EXPECT_FALSE(fs::exists(fs::symlink_status(real_lock))) << c.name;
  }
}

TEST(ContractSwap, ReadersDoNotListOrReadThroughAFolderLink) {
  SwapVault v;
  const fs::path root(v.root);
  fs::create_directories(root / "chats");
  v.dir.write("vault/.velkin/chat-folders.json", kManifest);
  FolderSwap chats(root, "chats", v.dir / "outside-chats");
  testing_support::write_file(chats.outside() / "secret.md", "---\ntitle: Outside\n---\n");
  FolderSwap velkin(root, ".velkin", v.dir / "outside-velkin", ".race-alt-2");
  testing_support::write_file(velkin.outside() / "chat-folders.json", R"({"outside":true})");

  chats.swap();
  velkin.swap();
  auto listed = vault::tavrin_list_chats(v.env, {v.root});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  auto manifest = vault::tavrin_chat_folders(v.env, {v.root});
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().find("outside"), std::string::npos) << manifest.error();
}

}  // namespace
