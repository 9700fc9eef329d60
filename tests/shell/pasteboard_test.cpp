#include "commands/command_table.h"
#include "shell/pasteboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "commands/recording_host.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

struct FakeClipboard final : shell::pasteboard::Clipboard {
  bool has_file_urls() override { return has_files; }
  std::uint64_t change_count() override { return count; }
  std::vector<std::string> file_paths() override {
    ++reads;
    return items;
  }

  // A new copy in the file manager.
  void copy(Paths paths) {
    items = std::move(paths);
    has_files = !items.empty();
    ++count;
  }

  bool has_files = false;
  std::uint64_t count = 7;
  Paths items;
  int reads = 0;
};

struct Pasteboard : ::testing::Test {
  base::FakeClock clock;
  testing_support::TempDir files;
  FakeClipboard clipboard;
  shell::pasteboard::PasteboardGrants gate;
  store::ImportAuthorizations grants{clock};

  Paths paste() { return shell::pasteboard::clipboard_file_paths(clipboard, gate, grants); }
};

TEST_F(Pasteboard, OneCopyIsHandedOutOnceAndANewCopyAgain) {
  fs::path a = files.write("a.md", "a");
  fs::path b = files.write("b.pdf", "b");
  clipboard.copy({a.string(), b.string()});
  EXPECT_TRUE(shell::pasteboard::clipboard_has_files(clipboard));
  EXPECT_EQ(paste(), (Paths{a.string(), b.string()}));
  EXPECT_EQ(paste(), Paths{});
  EXPECT_EQ(gate.last_handed_out(), clipboard.count);
  EXPECT_TRUE(grants.consume(a));

  // The same files copied again.
  clipboard.copy({b.string()});
  EXPECT_EQ(paste(), Paths{b.string()});
  EXPECT_EQ(paste(), Paths{});
}

TEST_F(Pasteboard, OnlyFoldersSpendTheContentWithoutGrantingAnything) {
  fs::create_directories(files / "folder");
  clipboard.copy({(files / "folder").string()});
  EXPECT_EQ(paste(), Paths{});
  EXPECT_EQ(gate.last_handed_out(), clipboard.count);

  // The folder becomes a file without a new copy: still nothing.
  fs::remove(files / "folder");
  files.write("folder", "now a file");
  EXPECT_EQ(paste(), Paths{});

  fs::path a = files.write("a.md", "a");
  clipboard.copy({a.string()});
  EXPECT_EQ(paste(), Paths{a.string()});
}

TEST_F(Pasteboard, ItemsWithoutALocalAbsolutePathAreLeftOutAndSpendNothing) {
  std::string too_long = "/" + std::string(shell::pasteboard::kMaxPathBytes - 1, 'x');
  clipboard.copy({"", "notes/a.md", too_long});
  EXPECT_EQ(paste(), Paths{});
  EXPECT_FALSE(gate.last_handed_out());

  // Text only: no file URLs at all.
  clipboard.copy({});
  EXPECT_FALSE(shell::pasteboard::clipboard_has_files(clipboard));
  EXPECT_EQ(paste(), Paths{});
  EXPECT_FALSE(gate.last_handed_out());

  // So the same count can still hand out files (a missing one is left out).
  fs::path a = files.write("a.md", "a");
  clipboard.items = {(files / "deleted.md").string(), "relative", a.string()};
  EXPECT_EQ(paste(), Paths{a.string()});
  EXPECT_EQ(gate.last_handed_out(), clipboard.count);
}

TEST_F(Pasteboard, TheCommandsReplyOnTheProcessWideStates) {
  auto shared = std::make_shared<FakeClipboard>();
  commands::CommandTable table;
  shell::pasteboard::register_pasteboard_commands(table, shared);
  EXPECT_TRUE(table.misregistered().empty());
  EXPECT_EQ(table.size(), 2u);

  commands::RecordingHost host;
  host.states().add(std::make_shared<shell::pasteboard::PasteboardGrants>());
  host.states().add(std::make_shared<store::ImportAuthorizations>(clock));
  auto call = [&](std::string_view name) {
    const commands::CommandTable::Entry* entry = table.find(name);
    EXPECT_TRUE(entry) << name;
    EXPECT_EQ(entry->kind, commands::CommandKind::Sync) << name;
    commands::Call call(host, std::string(name), commands::Args(), "main");
    return entry->handler(call);
  };
  EXPECT_EQ(call("clipboard_has_files"), commands::Reply(base::OrderedJson(false)));
  EXPECT_EQ(call("clipboard_file_paths"), commands::Reply(base::OrderedJson::array()));

  fs::path a = files.write("a.md", "a");
  shared->copy({a.string()});
  EXPECT_EQ(call("clipboard_has_files"), commands::Reply(base::OrderedJson(true)));
  EXPECT_EQ(call("clipboard_file_paths"), commands::Reply(base::OrderedJson::array({a.string()})));
  EXPECT_EQ(call("clipboard_file_paths"), commands::Reply(base::OrderedJson::array()));
}

}  // namespace
