// Store writes beneath a folder that another program swaps for a link to a
// folder outside the vault (a sync tool or a checkout can do as much) after
// the store has checked the path. Whatever the moment of the swap, nothing
// outside the vault is created, written, renamed or removed.
//
// The moments come from the store's own clock: it is consulted between
// checking a path and using it (a suppress mark before every write, and the
// age of a lock file met on the way, which the test plants so the operation
// waits on it). The test swaps at the first use of the clock, then at the
// second, and so on until the operation no longer reaches that far.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/clock.h"
#include "store/boards.h"
#include "store/corpus_store.h"
#include "store/item_files.h"
#include "store/journal.h"
#include "store/main_views.h"
#include "store/managed_files.h"
#include "store/revision.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

// Real time, except that its n-th use exchanges two names first.
class SwapClock final : public base::Clock {
 public:
  SwapClock(fs::path first, fs::path second) : first_(std::move(first)), second_(std::move(second)) {}

  void arm(int at) {
    calls_ = 0;
    at_ = at;
    swapped_ = false;
  }
  void disarm() { at_ = 0; }
  bool swapped() const { return swapped_; }
  // Runs whenever the operation waits (for a lock file).
  std::function<void()> on_sleep;

  base::WallTime wall_now() override {
    tick();
    return std::chrono::system_clock::now();
  }
  base::SteadyTime steady_now() override {
    tick();
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::nanoseconds) override {
    tick();
    if (on_sleep) on_sleep();
  }

 private:
  void tick() {
    if (at_ <= 0 || ++calls_ != at_) return;
    ASSERT_EQ(::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE), 0);
    swapped_ = true;
  }

  fs::path first_;
  fs::path second_;
  int at_ = 0;
  int calls_ = 0;
  bool swapped_ = false;
};

// Every entry of a folder with its bytes (or its kind).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      out[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      out[name] = testing_support::read_file(entry.path());
    } else {
      out[name] = "folder";
    }
  }
  return out;
}

struct SwapCase {
  std::string name;
  // The vault folder that is swapped with a link to the outside folder.
  std::string folder;
  // Files in that folder; the outside folder holds canaries of the same
  // names, so a write that followed the link would land on them.
  std::vector<std::pair<std::string, std::string>> files;
  // A lock file in the folder, held by this process until the operation
  // first waits on it; empty for none.
  std::string planted_lock;
  std::function<void(CorpusStore&, const TempDir&)> run;
};

void expect_outside_untouched(const SwapCase& c) {
  for (int at = 1; at < 100; ++at) {
    SCOPED_TRACE(fmt::format("{}, swapped at the clock's use {}", c.name, at));
    TempDir dir;
    const fs::path vault = dir / "v";
    const fs::path real = vault / c.folder;
    const fs::path alternate = vault / (c.folder + "-alt");
    fs::create_directories(vault);
    SwapClock clock(real, alternate);
    auto store = CorpusStore::open(vault, store::RootProfile{}, clock);
    ASSERT_TRUE(store) << store.error();
    fs::create_directories(real);
    fs::create_directories(dir / "outside");
    for (const auto& [name, bytes] : c.files) {
      testing_support::write_file(real / name, bytes);
      testing_support::write_file(dir / "outside" / name, "canary " + name);
    }
    fs::create_symlink(dir / "outside", alternate);
    if (!c.planted_lock.empty()) {
      testing_support::write_file(real / c.planted_lock, fmt::format("{}\n", ::getpid()));
      clock.on_sleep = [&] { fs::remove((clock.swapped() ? alternate : real) / c.planted_lock); };
    }
    const auto before = snapshot(dir / "outside");

    clock.arm(at);
    c.run(*store, dir);
    const bool swapped = clock.swapped();
    clock.disarm();

    EXPECT_EQ(snapshot(dir / "outside"), before);
    if (!swapped) {
      EXPECT_GT(at, 1) << "the operation never consulted the clock";
      return;
    }
  }
  ADD_FAILURE() << c.name << " kept consulting the clock";
}

TEST(StoredFilesSwap, NothingOutsideChangesWhenAFolderIsSwappedForALink) {
  const std::string board(store::kNewBoardText);
  const std::string edited = R"({"type":"excalidraw","version":2,"source":"velkin","elements":[],"appState":{},"files":{}} )";
  const std::vector<SwapCase> cases = {
      {"file bytes with a backup", "race", {{"a.txt", "old"}}, "a.txt.lock",
       [](CorpusStore& store, const TempDir&) { (void)store.files().write_file_bytes("race/a.txt", "new", true); }},
      {"guarded file bytes", "race", {{"a.txt", "old"}}, "a.txt.lock",
       [](CorpusStore& store, const TempDir&) {
         (void)store.files().write_file_bytes_if_revision("race/a.txt", "new", true, store::revision_of("old"));
       }},
      {"new file bytes under a free name", "race", {{"a.txt", "old"}}, "",
       [](CorpusStore& store, const TempDir&) { (void)store.files().new_file_bytes("race", "a.txt", "new"); }},
      {"managed file under a free name", "Storage", {{"Plan.docx", "plan"}}, "",
       [](CorpusStore& store, const TempDir&) { (void)store.files().create_managed_file("Plan.docx", "next"); }},
      {"chat image under a free name", "Storage", {{"a.png", "png"}}, "",
       [](CorpusStore& store, const TempDir&) {
         (void)store.files().create_image_asset("a.png", "\x89PNG\r\n\x1a\n");
       }},
      {"board write", "race", {{"b.excalidraw", board}}, "b.excalidraw.lock",
       [&](CorpusStore& store, const TempDir&) { (void)store.boards().write_board("race/b.excalidraw", edited); }},
      {"guarded board write", "race", {{"b.excalidraw", board}}, "b.excalidraw.lock",
       [&](CorpusStore& store, const TempDir&) {
         (void)store.boards().write_board_if_revision("race/b.excalidraw", edited, store::revision_of(board));
       }},
      {"new board", "race", {{"b.excalidraw", board}}, "",
       [](CorpusStore& store, const TempDir&) { (void)store.boards().create_named_board("race", "b", std::nullopt); }},
      {"board rename", "race", {{"b.excalidraw", board}, {"c.excalidraw", board}}, "",
       [](CorpusStore& store, const TempDir&) { (void)store.boards().rename_board("race/b.excalidraw", "c"); }},
      {"managed-file rename", "race", {{"Plan.docx", "plan"}, {"Plan.docx.bak", "old plan"}}, "",
       [](CorpusStore& store, const TempDir&) { (void)store.files().rename_managed_file("race/Plan.docx", "Next"); }},
      {"journal append", ".velkin", {{"brain-journal.jsonl", "{\"id\":\"a\"}\n"}}, "brain-journal.jsonl.lock",
       [](CorpusStore& store, const TempDir&) { (void)store.journal().append(R"({"id":"b","status":"proposed"})"); }},
      {"journal prune", ".velkin", {{"brain-journal.jsonl", "{\"id\":\"a\",\"status\":\"done\",\"ts\":1}\n"}},
       "brain-journal.jsonl.lock", [](CorpusStore& store, const TempDir&) { (void)store.journal().prune(1); }},
      {"view tags in notes", "race", {{"n.md", "# N\n"}}, "n.md.lock",
       [](CorpusStore& store, const TempDir&) {
         (void)store.main_views().write_views(
             R"({"version":1,"views":[{"name":"Work","tree":[{"note":"race/n.md"}]}]})");
       }},
  };
  for (const auto& c : cases) expect_outside_untouched(c);
}

}  // namespace
