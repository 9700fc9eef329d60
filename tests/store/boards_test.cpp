// Excalidraw boards in plain folders and contract vaults: names and free
// counters, the folders boards land in, the board check, reads, guarded
// writes under the board's lock file, and renames.
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "store/boards.h"
#include "store/corpus_store.h"
#include "platform/lock_file.h"
#include "store/revision.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

// The placeholder takes the refused path relative to the vault. It is constexpr because fmt checks
// format strings at compile time.
constexpr std::string_view kWriteRefusal =
    "this location is read-only to velkin in this vault — it writes Library notes, chats, and boards (refused: {})";

// Nothing but the folder is given, with no tavrin.json in it, so the store opens as a plain vault.
CorpusStore open_plain(const TempDir& dir) {
  auto store = vault::open_store(dir / "v", false);
  EXPECT_TRUE(store) << store.error();
  return std::move(*store);
}

// The contract file has to be on disk before the store is opened, since its presence is the only
// thing that sets this vault apart from a plain one.
CorpusStore open_contract(const TempDir& dir, bool read_only = false) {
  dir.write("v/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
  auto store = vault::open_store(dir / "v", read_only);
  EXPECT_TRUE(store) << store.error();
  return std::move(*store);
}

// Builds valid JSON for a count of zero too: 0 gives `[]`, 2 gives `[{},{}]`. The doubled braces
// are fmt's escape for literal ones.
std::string board_with_elements(std::size_t count) {
  std::string elements;
  for (std::size_t i = 0; i < count; ++i) elements += i == 0 ? "{}" : ",{}";
  return fmt::format(R"({{"type":"excalidraw","elements":[{}]}})", elements);
}

TEST(CreateBoard, NamesAreCleanedAndTakeTheNextFreeCounter) {
  TempDir dir;
  CorpusStore store = open_plain(dir);
  // The spaces and the typed extension are removed before the extension is added again, so the
  // file does not become "Plan.excalidraw.excalidraw".
  auto first = store.boards().create_named_board("Board", "  Plan.excalidraw  ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->id, "Board/Plan.excalidraw");
  EXPECT_EQ(first->title, "Plan");
  EXPECT_EQ(first->folder_id, "Board");
  EXPECT_EQ(first->disk_folder_id, "Board");
  EXPECT_EQ(first->kind, store::EntryKind::Board);
  EXPECT_EQ(dir.read("v/Board/Plan.excalidraw"), store::kNewBoardText);

  // The counter starts at 2 and goes before the extension.
  EXPECT_EQ(store.boards().create_named_board("Board", "Plan")->id, "Board/Plan-2.excalidraw");
  // Both kinds of slash become dashes, so a name cannot choose a folder; only the folder argument
  // can.
  EXPECT_EQ(store.boards().create_named_board("", "a/b\\c")->id, "a-b-c.excalidraw");
  // A repeated extension is removed completely, and the missing folders New and New/Deep are
  // created on the way.
  EXPECT_EQ(store.boards().create_named_board("New/Deep", "x.excalidraw.excalidraw")->id, "New/Deep/x.excalidraw");
  // Each of these has nothing left once spaces and extensions are gone, and no default name is put
  // in its place.
  for (std::string_view empty : {".excalidraw", "   ", " .excalidraw.excalidraw "}) {
    EXPECT_EQ(store.boards().create_named_board("", empty).error(), "a board needs a name") << empty;
  }
  // A folder that climbs out of the vault is refused before it is created, which the next line
  // checks beside the vault.
  EXPECT_FALSE(store.boards().create_named_board("../out", "x"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(CreateBoard, ContractVaultKeepsBoardsInTheLibrary) {
  TempDir dir;
  CorpusStore store = open_contract(dir);
  // Folders that may not hold boards are no error here: the board is redirected to
  // storage/excalidraw. The next call lands there too and finds the name taken, hence Plan-2,
  // while wiki/Work is kept as asked.
  EXPECT_EQ(store.boards().create_named_board("projects", "Plan")->id, "storage/excalidraw/Plan.excalidraw");
  EXPECT_EQ(store.boards().create_named_board("", "Plan")->id, "storage/excalidraw/Plan-2.excalidraw");
  EXPECT_EQ(store.boards().create_named_board("identity", "Me")->id, "storage/excalidraw/Me.excalidraw");
  EXPECT_EQ(store.boards().create_named_board("wiki/Work", "Plan")->id, "wiki/Work/Plan.excalidraw");
  EXPECT_FALSE(fs::exists(dir / "v/projects"));

  TempDir ro_dir;
  CorpusStore read_only = open_contract(ro_dir, true);
  // The wiki folder accepts boards in the writable vault above, so this refusal can only come from
  // the read-only flag.
  EXPECT_EQ(read_only.boards().create_named_board("wiki", "Plan").error(), store::kReadOnlyRefusal);
}

TEST(CreateBoard, BoardCheckRefusesBeforeAnythingIsWritten) {
  TempDir dir;
  CorpusStore store = open_plain(dir);
  struct Case {
    std::string contents;
    std::string error;
  };
  // An empty error stands for a syntax error, whose wording belongs to the JSON reader; such a
  // case is checked by its prefix alone.
  const std::vector<Case> cases = {
      {R"({"type":"note","elements":[]})", "board type must be excalidraw"},
      {"not json", ""},
      {board_with_elements(10'001), "board has too many elements"},
      {std::string(8'000'001, ' '), "board exceeds the 8 MB safety limit"},
      {R"({"type":"excalidraw","elements":[{"x":1e300}]})", "board contains a coordinate outside the supported range"},
  };
  for (const auto& c : cases) {
    auto made = store.boards().create_named_board("Board", "Bad", c.contents);
    ASSERT_FALSE(made) << c.error;
    if (!c.error.empty()) {
      EXPECT_EQ(made.error(), c.error);
    }
    // Compares two booleans: the syntax prefix must be there exactly when the case expects a
    // syntax error, so it must also be absent from the other refusals.
    EXPECT_EQ(made.error().rfind("invalid board JSON: ", 0) == 0, c.error.empty()) << made.error();
    EXPECT_FALSE(fs::exists(dir / "v/Board/Bad.excalidraw"));
  }
  // One element fewer than the refused case, to show that the limit itself is still accepted.
  auto at_limit = store.boards().create_named_board("Board", "Big", board_with_elements(10'000));
  EXPECT_TRUE(at_limit) << at_limit.error();
}

TEST(ReadBoard, AnswersTextRevisionAndTimesOnlyForBoardsInTheAppZone) {
  TempDir dir;
  CorpusStore store = open_contract(dir);
  std::string body = R"({"type":"excalidraw","elements":[]})";
  dir.write("v/wiki/Plan.excalidraw", body);
  // This board exists and is valid, so the refusal below is about where it lies and not about what
  // it holds.
  dir.write("v/identity/Me.excalidraw", body);
  dir.write("v/wiki/Upper.EXCALIDRAW", body);

  auto read = store.boards().read_board("wiki/Plan.excalidraw");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "wiki/Plan.excalidraw");
  EXPECT_EQ(read->folder, "wiki");
  EXPECT_EQ(read->body, body);
  EXPECT_EQ(read->revision, store::revision_of(body));
  EXPECT_GT(read->updated_at, 0);

  EXPECT_EQ(store.boards().read_board("identity/Me.excalidraw").error(), "not available here: identity/Me.excalidraw");
  // The extension is matched with its case, even though the file is there under exactly this name.
  EXPECT_EQ(store.boards().read_board("wiki/Upper.EXCALIDRAW").error(), "not a board: wiki/Upper.EXCALIDRAW");
  EXPECT_EQ(store.boards().read_board("wiki/Gone.excalidraw").error(), "board not found: wiki/Gone.excalidraw");
  // The path leads back to a board that can be read by its plain name, so it is the `..` that is
  // refused and not a missing file.
  EXPECT_FALSE(store.boards().read_board("../v/wiki/Plan.excalidraw"));

  // The bytes 0xff and 0xfe cannot occur in UTF-8. The read fails instead of replacing them, since
  // a replaced text would no longer match the file.
  dir.write("v/wiki/Binary.excalidraw", "\xff\xfe");
  EXPECT_EQ(store.boards().read_board("wiki/Binary.excalidraw").error(),
            "read wiki/Binary.excalidraw: stream did not contain valid UTF-8");
}

TEST(WriteBoard, RevisionGuardsLeaveTheBoardUntouchedOnConflict) {
  TempDir dir;
  CorpusStore store = open_plain(dir);
  auto made = store.boards().create_named_board("Board", "Plan");
  ASSERT_TRUE(made);
  std::string next = R"({"type":"excalidraw","elements":[{"id":"a"}]})";
  // A well-formed revision of another text, so the conflict comes from comparing and not from a
  // malformed value.
  std::string stale = store::revision_of("something else");

  auto conflict = store.boards().write_board_if_revision(made->id, next, stale);
  EXPECT_EQ(conflict.error(), fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened",
                                          stale, store::revision_of(store::kNewBoardText)));
  // A blank revision does not turn the call into an unguarded write.
  EXPECT_EQ(store.boards().write_board_if_revision(made->id, next, "  ").error(),
            "expectedRevision is required; read the item immediately before editing it");
  // The quoted revision is the right one here, which leaves the board check as the only reason to
  // refuse.
  EXPECT_EQ(store.boards()
                .write_board_if_revision(made->id, R"({"type":"x"})", store::revision_of(store::kNewBoardText))
                .error(),
            "board type must be excalidraw");
  EXPECT_EQ(dir.read("v/Board/Plan.excalidraw"), store::kNewBoardText);

  auto written = store.boards().write_board_if_revision(made->id, next, store::revision_of(store::kNewBoardText));
  ASSERT_TRUE(written) << written.error();
  // The answer carries the revision of the new text, so a caller can quote it in its next write
  // without reading the board again.
  EXPECT_EQ(written->revision, store::revision_of(next));
  EXPECT_EQ(written->board.id, "Board/Plan.excalidraw");
  EXPECT_EQ(dir.read("v/Board/Plan.excalidraw"), next);
  // The lock file lies beside the board while a guarded write runs and must be gone afterwards.
  EXPECT_FALSE(fs::exists(dir / "v/Board/Plan.excalidraw.lock"));

  EXPECT_EQ(store.boards().write_board_if_revision("Board/Missing.excalidraw", next, stale).error().rfind(
                "read Board/Missing.excalidraw: ", 0),
            0u);
  // This file does not exist either, but the answer differs from the missing board's above: the
  // extension is checked before the file is read.
  EXPECT_EQ(store.boards().write_board_if_revision("Board/Plan.md", next, stale).error(), "not a board: Board/Plan.md");
}

TEST(WriteBoard, UnguardedWriteCreatesFoldersButKeepsTheWriteGuard) {
  TempDir dir;
  CorpusStore store = open_contract(dir);
  std::string body(store::kNewBoardText);
  // Neither the board nor wiki/New exists yet; the unguarded write creates both, where the guarded
  // one fails on a missing board.
  auto written = store.boards().write_board("wiki/New/Plan.excalidraw", body);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(dir.read("v/wiki/New/Plan.excalidraw"), body);
  EXPECT_EQ(store.boards().write_board("identity/Plan.excalidraw", body).error(),
            fmt::format(kWriteRefusal, "identity/Plan.excalidraw"));
  EXPECT_EQ(store.boards().write_board("storage/velkin/Plan.excalidraw", body).error(),
            fmt::format(kWriteRefusal, "storage/velkin/Plan.excalidraw"));
  // The refusal comes before any parent folder is made, so a refused path leaves no empty folder
  // behind.
  EXPECT_FALSE(fs::exists(dir / "v/identity"));
}

// Another writer (here: a lock file held by a live process) keeps a guarded
// board write from reading and replacing the board in between.
TEST(WriteBoard, GuardedWriteWaitsForTheBoardsLockFile) {
  TempDir dir;
  CorpusStore store = open_plain(dir);
  auto made = store.boards().create_named_board("", "Plan");
  ASSERT_TRUE(made);
  fs::path board = dir / "v/Plan.excalidraw";
  // The lock file names its holder by process id. This test's own id belongs to a running process,
  // so the lock cannot be taken for a leftover.
  testing_support::write_file(platform::files::lock_path_for(board), fmt::format("{}\n", ::getpid()));
  base::FakeClock clock;
  // Must come before the write, so that the wait for the lock goes by the fake clock.
  store.set_clock(clock);
  // Text and revision are both acceptable, so nothing but the held lock can stop this write.
  auto blocked = store.boards().write_board_if_revision(made->id, R"({"type":"excalidraw","elements":[]})",
                                                        store::revision_of(store::kNewBoardText));
  EXPECT_EQ(blocked.error(), fmt::format("another writer is holding {} — try again in a moment",
                                         platform::files::lock_path_for(board).string()));
  EXPECT_EQ(dir.read("v/Plan.excalidraw"), store::kNewBoardText);
}

// Two writers (two stores on one root, as the application and the helper
// program are) quoting the same revision: exactly one wins.
TEST(WriteBoard, ConcurrentGuardedWritersCannotBothWin) {
  TempDir dir;
  {
    CorpusStore setup = open_plain(dir);
    ASSERT_TRUE(setup.boards().create_named_board("", "Plan"));
  }
  std::string revision = store::revision_of(store::kNewBoardText);
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> wins{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
      writers.emplace_back([&, w] {
        // Each thread opens its own store, so the two share no state in memory and only the files
        // can keep them apart.
        auto store = vault::open_store(dir / "v", false);
        ASSERT_TRUE(store);
        // Round and writer make each text unique. If a winner wrote the text already on disk, the
        // revision would stay the same and the second writer could win too.
        std::string body = fmt::format(R"({{"type":"excalidraw","elements":[],"w":"{}-{}"}})", round, w);
        if (store->boards().write_board_if_revision("Plan.excalidraw", body, revision)) wins.fetch_add(1);
      });
    }
    // Both threads must have ended before the wins are read, and before the locals they hold by
    // reference go away.
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    // Which writer won is not known, so the next round's revision is taken from the file.
    revision = store::revision_of(dir.read("v/Plan.excalidraw"));
  }
}

TEST(RenameBoard, SameNameKeepsTheBoardAndTakenNamesGetACounter) {
  TempDir dir;
  CorpusStore store = open_plain(dir);
  ASSERT_TRUE(store.boards().create_named_board("Board", "Plan"));
  ASSERT_TRUE(store.boards().create_named_board("Board", "Other"));

  // The name cleans to the one the board already has. Its own file must not count as taken, or the
  // board would become Plan-2.
  auto same = store.boards().rename_board("Board/Plan.excalidraw", " Plan.excalidraw ");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->id, "Board/Plan.excalidraw");

  auto taken = store.boards().rename_board("Board/Plan.excalidraw", "Other");
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->id, "Board/Other-2.excalidraw");
  // The title follows the file name, counter included.
  EXPECT_EQ(taken->title, "Other-2");
  EXPECT_EQ(dir.read("v/Board/Other-2.excalidraw"), store::kNewBoardText);
  EXPECT_FALSE(fs::exists(dir / "v/Board/Plan.excalidraw"));

  EXPECT_EQ(store.boards().rename_board("Board/Gone.excalidraw", "X").error(),
            "board not found: Board/Gone.excalidraw");
  EXPECT_EQ(store.boards().rename_board("Board/a.md", "X").error(), "not a board: Board/a.md");
  // Trimming leaves a lone slash, which turns into a dash and so counts as a name, unlike a blank
  // one.
  EXPECT_EQ(store.boards().rename_board("Board/Other.excalidraw", " / ")->id, "Board/-.excalidraw");
}

}  // namespace
