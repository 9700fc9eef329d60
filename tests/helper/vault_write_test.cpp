// The served vault's write commands over the real server: revision
// preconditions, lock files, path policy, folders, removal and moves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "helper/vault_write.h"
#include "platform/lock_file.h"
#include "store/revision.h"
#include "vault_fixture.h"

namespace helper_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Names of temporary and lock files anywhere below the folder.
std::vector<std::string> leftovers(const fs::path& root) {
  // The walk goes through subfolders, so a file left beside a nested note is found too. Bare names
  // are returned without their folder, and an empty list is what the tests compare with.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".velkin-write-") || name.ends_with(".lock")) found.push_back(name);
  }
  return found;
}

// Backdates the modification time, so a test can have a lock that is 31 or 60 seconds old without
// waiting that long.
void age(const fs::path& path, std::chrono::seconds by) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// One file goes through the texts "one", "two!" and "three". Each accepted write supplies the
// revision for the next step, so the steps can't be reordered.
TEST(VaultWrite, NewFilesNeedNoPreconditionExistingOnesAMatchingOne) {
  VaultServer vault;
  json first = vault.result("vault_write", {{"path", "notes/a.md"}, {"text", "one"}});
  EXPECT_EQ(first["size"], 3);
  EXPECT_EQ(vault.read("notes/a.md"), "one");

  // The new text has the same length as the old one, and the write is refused just for lacking a
  // precondition.
  EXPECT_EQ(outcome(vault.call("vault_write", {{"path", "notes/a.md"}, {"text", "two"}})),
            R"(409 {"error":"revision conflict: replacing or deleting a file needs expectedContent or expectedRevision"})");
  // This form of revision is the modification time and the byte size joined by a colon; "one"
  // gives ":3". The time is taken from the reply, which shows that a client can send back what it
  // was told without looking at the disk.
  std::string revision = std::to_string(first["lastModified"].get<std::uint64_t>()) + ":3";
  json second = vault.result("vault_write", {{"path", "notes/a.md"}, {"text", "two!"}, {"expectedRevision", revision}});
  EXPECT_EQ(second["size"], 4);
  // The revision that was good for the previous write is now stale. The refusal quotes the current
  // one, ending in ":4" for "two!". The x delimiter is needed because the expected text itself
  // contains a bracket followed by a quote, which would end a plain raw string.
  EXPECT_EQ(outcome(vault.call("vault_write", {{"path", "notes/a.md"}, {"text", "x"}, {"expectedRevision", revision}})),
            R"(409 {"error":"revision conflict: the file changed on disk ()" +
                std::to_string(second["lastModified"].get<std::uint64_t>()) + R"x(:4)"})x");

  // expectedContent: "0" only while the file does not exist, else the hash.
  EXPECT_EQ(vault.result("vault_write", {{"path", "b.md"}, {"text", "b"}, {"expectedContent", "0"}})["size"], 1);
  // The hash is taken from the known text and not from the file, so the write below succeeds only
  // if exactly these bytes were stored.
  std::string now = store::revision_of("two!");
  // "0" claims that the file doesn't exist, but it does. The answer quotes a content hash here,
  // where the expectedRevision refusal above quoted time and size.
  EXPECT_EQ(outcome(vault.call("vault_write", {{"path", "notes/a.md"}, {"text", "x"}, {"expectedContent", "0"}})),
            R"(409 {"error":"revision conflict: the file changed on disk ()" + now + R"x()"})x");
  vault.result("vault_write", {{"path", "notes/a.md"}, {"text", "three"}, {"expectedContent", now}});
  // The write above used up this hash: the file now holds "three", so sending the same
  // precondition twice fails the second time.
  EXPECT_EQ(
      outcome(vault.call("vault_write", {{"path", "notes/a.md"}, {"text", "x"}, {"expectedContent", now}})),
      R"(409 {"error":"revision conflict: the file changed on disk ()" + store::revision_of("three") + R"x()"})x");
  // A revision that is not text counts as absent.
  EXPECT_EQ(vault.call("vault_write", {{"path", "notes/a.md"}, {"text", "x"}, {"expectedContent", 0}}).status, 409);
  // "three" was the last accepted text. None of the refused writes, which carried "x", may have
  // reached the disk.
  EXPECT_EQ(vault.read("notes/a.md"), "three");
  // Refused writes have to clear up their lock and temporary files just as accepted ones do.
  EXPECT_EQ(leftovers(vault.root), std::vector<std::string>{});
}

TEST(VaultWrite, ContentArgumentsAndPathRefusals) {
  VaultServer vault;
  // "APv/" stands for the values 0, 15, 47 and 63, which pack into the bytes 00 FB FF. This write
  // also creates the img folder that a refusal below runs into.
  EXPECT_EQ(vault.result("vault_write", {{"path", "img/p.bin"}, {"base64", "APv/"}})["size"], 3);
  // The length must be given: built from the literal alone, the string would end at its leading
  // zero byte and be empty.
  EXPECT_EQ(vault.read("img/p.bin"), std::string("\x00\xfb\xff", 3));
  // An empty base64 string counts as content that was sent, so it makes an empty file and isn't
  // refused as missing. The file is needed again below, as the parent of e.bin/x.md.
  vault.result("vault_write", {{"path", "e.bin"}, {"base64", ""}});
  EXPECT_EQ(vault.read("e.bin"), "");

  // The same answer covers both contents sent, neither sent, and a text that isn't a string.
  const std::string one_of = R"(400 {"error":"send exactly one of \"text\" or \"base64\""})";
  const std::string bad64 = R"(400 {"error":"\"base64\" is not valid base64"})";
  // Pairs the arguments of one call with the full answer, the status followed by the JSON body.
  struct Case {
    json args;
    std::string answer;
  };
  // "YQ==" is the valid form of the letter a, and the bad64 rows each damage it in one way. In
  // "YR==" the R is 17, binary 010001: its top two bits finish the byte and the low four, 0001,
  // should have been zero. The .GIT and .LOCK rows show that the path rules ignore case. The rows
  // for img and e.bin/x.md depend on the two writes above.
  std::vector<Case> cases = {
      {{{"path", "x.md"}, {"text", "a"}, {"base64", "YQ=="}}, one_of},
      {{{"path", "x.md"}}, one_of},
      {{{"path", "x.md"}, {"text", 5}}, one_of},
      {{{"path", "x.md"}, {"base64", "YQ="}}, bad64},
      {{{"path", "x.md"}, {"base64", "YQ"}}, bad64},
      {{{"path", "x.md"}, {"base64", "Y==="}}, bad64},
      {{{"path", "x.md"}, {"base64", "YR=="}}, bad64},  // leftover bits set
      {{{"path", "x.md"}, {"base64", "YQ==YQ=="}}, bad64},
      {{{"path", "x.md"}, {"base64", "Y Q="}}, bad64},
      {{{"text", "a"}}, R"(400 {"error":"\"path\" is required"})"},
      {{{"path", "/"}, {"text", "a"}}, R"(400 {"error":"a file needs a name"})"},
      {{{"path", ".GIT/config"}, {"text", "a"}}, R"(403 {"error":"Velkin never writes inside .git"})"},
      {{{"path", "notes/x.LOCK"}, {"text", "a"}}, R"(403 {"error":"lock files belong to Velkin's writers"})"},
      {{{"path", "img"}, {"text", "a"}}, R"(409 {"error":"a directory already holds img"})"},
      {{{"path", "e.bin/x.md"}, {"text", "a"}}, R"(400 {"error":"inspect )" + (vault.root / "e.bin/x.md").string() +
                                                     R"x(: Not a directory (os error 20)"})x"},
      {{{"path", "a/../b"}, {"text", "a"}}, R"(400 {"error":"not a path inside the vault: a/../b"})"},
  };
  // The rows share this line, so the dumped arguments are what tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(outcome(vault.call("vault_write", c.args)), c.answer) << c.args.dump();
  // Many rows aim at x.md, so a single refusal that came after the file was created would show up
  // here.
  EXPECT_FALSE(fs::exists(vault.root / "x.md"));
  EXPECT_FALSE(fs::exists(vault.root / ".GIT"));
  EXPECT_FALSE(fs::exists(vault.root / "notes"));  // refused before any folder was made
}

TEST(VaultWrite, ParentFoldersAreMadeAndAFileInTheWayIsNamed) {
  VaultServer vault;
  // A plain file takes the name that the path below needs as a folder.
  vault.write("a", "a file");
  EXPECT_EQ(outcome(vault.call("vault_write", {{"path", "a/b/c.md"}, {"text", "x"}})),
            R"(400 {"error":"inspect )" + (vault.root / "a/b").string() + R"x(: Not a directory (os error 20)"})x");
  // The command answered 400 for this same path, so the helper is called directly to see its own
  // refusal: a 409 that names "a", the part that is in the way, and not the whole path.
  auto blocked = helper::ensure_parent_dirs(vault.root, {"a", "b", "c.md"});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().status, 409);
  EXPECT_EQ(blocked.error().sentence, "a file already holds a");

  // The last part is the file's own name and must not become a folder: x and x/y are made, c.md is
  // not.
  ASSERT_TRUE(helper::ensure_parent_dirs(vault.root, {"x", "y", "c.md"}));
  EXPECT_TRUE(fs::is_directory(vault.root / "x/y"));
  EXPECT_FALSE(fs::exists(vault.root / "x/y/c.md"));

  EXPECT_EQ(vault.result("vault_mkdir", {{"path", "m/n/o"}}), json());
  EXPECT_TRUE(fs::is_directory(vault.root / "m/n/o"));
  // Making a folder that already exists succeeds, so a client can repeat the request without harm.
  EXPECT_EQ(vault.result("vault_mkdir", {{"path", "m/n/o"}}), json());
  // The empty path means the vault itself, which is there already, so this is a success as well.
  EXPECT_EQ(vault.result("vault_mkdir", {{"path", ""}}), json());
  vault.write("m/file", "f");
  // Finding something at the path is enough for success only if it is a folder; a file of that
  // name is a conflict.
  EXPECT_EQ(outcome(vault.call("vault_mkdir", {{"path", "m/file"}})), R"(409 {"error":"a file already holds m/file"})");
  // The .git rule applies at depth too, not just to a folder directly in the vault.
  EXPECT_EQ(outcome(vault.call("vault_mkdir", {{"path", "m/.git/x"}})), R"(403 {"error":"Velkin never writes inside .git"})");
}

// A lock counts as stale when its owner is gone and it is older than 30 seconds. The first half
// has an old lock with a live owner, the second half meets both conditions.
TEST(VaultWrite, WaitsForALiveWriterAndClearsAStaleLock) {
  VaultServer vault;
  vault.write("a.md", "old");
  std::string revision = store::revision_of("old");
  // The path is asked from the platform code and not spelled out, so the planted lock sits where
  // the writer will look for it.
  fs::path lock = platform::files::lock_path_for(vault.root / "a.md");

  // Held by this (live) process and old: still waited on, until released.
  testing_support::write_file(lock, std::to_string(::getpid()) + "\n");
  // 60 seconds is well over the limit, which leaves the live process id as the reason for the
  // writer to wait.
  age(lock, 60s);
  // Taken before the thread starts, so the measured time includes its whole sleep.
  auto started = std::chrono::steady_clock::now();
  // Another thread has to release the lock, because the call below blocks this one until the file
  // is gone.
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    fs::remove(lock);
  });
  json written = vault.result("vault_write", {{"path", "a.md"}, {"text", "new"}, {"expectedContent", revision}});
  // The thread uses lock by reference, and it must be finished before the test plants the second
  // lock at the same path. Destroying a thread that wasn't joined would also end the program.
  releaser.join();
  // The lock is held for at least 300 ms; the lower bound of 250 ms leaves some slack. A writer
  // that ignored the lock would finish far sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  EXPECT_EQ(written["size"], 3);

  // Left by a process that no longer runs, older than 30 seconds: removed at once.
  testing_support::write_file(lock, "999999999\n");
  // One second past the limit. The process id written above is higher than Linux ever assigns, so
  // it can't belong to a running process.
  age(lock, 31s);
  started = std::chrono::steady_clock::now();
  // The precondition is the hash of "new", so this step also proves that the write which had to
  // wait did store its text.
  vault.result("vault_write", {{"path", "a.md"}, {"text", "newer"}, {"expectedContent", store::revision_of("new")}});
  // The bound tells clearing the lock at once from waiting for it; nothing releases this lock from
  // outside.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(vault.read("a.md"), "newer");
  EXPECT_FALSE(fs::exists(lock));
}

TEST(VaultWrite, RemoveTakesFilesWithAPreconditionAndOnlyEmptyFolders) {
  VaultServer vault;
  vault.write("a.md", "a");
  // The folder holds nothing but a hidden file, which still counts as content when the folder is
  // to be removed.
  vault.write("keep/.DS_Store", "x");
  fs::create_directories(vault.root / "empty");

  // Removing something that isn't there is a success and needs no precondition, so a repeated
  // removal does no harm.
  EXPECT_EQ(vault.result("vault_remove", {{"path", "gone.md"}}), json());
  EXPECT_EQ(outcome(vault.call("vault_remove", {{"path", "a.md"}})),
            R"(409 {"error":"revision conflict: replacing or deleting a file needs expectedContent or expectedRevision"})");
  // The flag says the client believes this is a folder. The file is kept, and the answer reports
  // the mismatch instead of asking for a revision.
  EXPECT_EQ(outcome(vault.call("vault_remove", {{"path", "a.md"}, {"directory", true}})),
            R"(409 {"error":"a.md is a file now, not a folder"})");
  EXPECT_EQ(outcome(vault.call("vault_remove", {{"path", "keep"}})), "409 {\"error\":\"\u201ckeep\u201d isn't empty\"}");
  EXPECT_EQ(outcome(vault.call("vault_remove", {{"path", "/"}})), R"(400 {"error":"the vault itself can't be removed"})");
  // No such file exists, yet the answer is 403 and not the quiet success of gone.md: the path rule
  // comes before the look at the disk.
  EXPECT_EQ(outcome(vault.call("vault_remove", {{"path", "keep/x.lock"}})),
            R"(403 {"error":"lock files belong to Velkin's writers"})");
  EXPECT_TRUE(fs::exists(vault.root / "a.md"));

  // The file that was refused twice above goes once its current hash is sent.
  EXPECT_EQ(vault.result("vault_remove", {{"path", "a.md"}, {"expectedContent", store::revision_of("a")}}), json());
  EXPECT_FALSE(fs::exists(vault.root / "a.md"));
  // An empty folder goes without any expected revision.
  EXPECT_EQ(vault.result("vault_remove", {{"path", "empty"}, {"directory", true}}), json());
  EXPECT_FALSE(fs::exists(vault.root / "empty"));
  EXPECT_EQ(leftovers(vault.root), std::vector<std::string>{});
}

TEST(VaultWrite, MoveNeverReplacesAnotherFile) {
  VaultServer vault;
  vault.write("a.md", "A");
  vault.write("b.md", "B");
  // This pair needs a volume that tells case apart. Elsewhere the second write would replace the
  // first, and the content checks below would fail.
  vault.write("Notes.md", "upper");
  vault.write("notes.md", "lower");
  fs::create_directories(vault.root / "dir");

  // The leading slash is dropped, so source and target are the same path. That is accepted as a
  // success and not reported as an existing target.
  EXPECT_EQ(vault.result("vault_move", {{"from", "a.md"}, {"to", "/a.md"}}), json());
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "a.md"}, {"to", "b.md"}})), R"(409 {"error":"b.md already exists"})");
  // On a case-sensitive volume the other spelling is another file.
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "notes.md"}, {"to", "Notes.md"}})),
            R"(409 {"error":"Notes.md already exists"})");
  // Only files can be moved this way; a folder as the source gets the same answer as a missing
  // name.
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "dir"}, {"to", "d.md"}})), R"(404 {"error":"no such file: dir"})");
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "gone.md"}, {"to", "d.md"}})),
            R"(404 {"error":"no such file: gone.md"})");
  // An empty target and a target that wasn't sent are told apart: the first is a bad name, the
  // second a missing argument.
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "a.md"}, {"to", ""}})), R"(400 {"error":"a file needs a name"})");
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "a.md"}})), R"(400 {"error":"\"to\" is required"})");
  EXPECT_EQ(outcome(vault.call("vault_move", {{"from", "a.md"}, {"to", ".git/a.md"}})),
            R"(403 {"error":"Velkin never writes inside .git"})");
  // The refused moves must have left both targets as they were, with their own contents.
  EXPECT_EQ(vault.read("b.md"), "B");
  EXPECT_EQ(vault.read("Notes.md"), "upper");
  EXPECT_EQ(vault.read("notes.md"), "lower");

  EXPECT_EQ(vault.result("vault_move", {{"from", "a.md"}, {"to", "A.md"}}), json());  // case only, name free
  EXPECT_EQ(vault.read("A.md"), "A");
  // The folders new and new/deep don't exist yet; the move makes them on the way.
  EXPECT_EQ(vault.result("vault_move", {{"from", "A.md"}, {"to", "new/deep/a.md"}}), json());
  EXPECT_EQ(vault.read("new/deep/a.md"), "A");
  EXPECT_FALSE(fs::exists(vault.root / "A.md"));
  EXPECT_EQ(leftovers(vault.root), std::vector<std::string>{});
}

// Calls the helper directly, past the command's own look at the target. This stands for a file
// that appears between that look and the move.
TEST(VaultWrite, MoveEntryRefusesATargetThatAppearedMeanwhile) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "from.md", "from");
  testing_support::write_file(dir / "to.md", "to");
  testing_support::write_file(dir / "To.md", "other");
  // The second name differs from the first only in case, but with case_only false it is refused
  // like any other existing target.
  for (auto [target, case_only] : std::vector<std::pair<std::string, bool>>{{"to.md", false}, {"To.md", false}}) {
    auto moved = helper::move_vault_entry(dir / "from.md", dir / target, case_only, {"from.md"});
    ASSERT_FALSE(moved);
    // At this level the sentence gives the full path, unlike the command's answer, which names the
    // file as the client wrote it.
    EXPECT_EQ(moved.error().sentence, "already exists: " + (dir / target).string());
    EXPECT_EQ(moved.error().code, base::ErrorCode::conflict);
  }
  testing_support::write_file(dir / "From.md", "a different file");
  // The flag announces a mere change of case, but From.md is a file of its own here with other
  // content. The flag must not become a way to overwrite it.
  auto case_move = helper::move_vault_entry(dir / "from.md", dir / "From.md", true, {"from.md"});
  ASSERT_FALSE(case_move);
  EXPECT_EQ(case_move.error().sentence, "already exists: " + (dir / "From.md").string());
  EXPECT_EQ(case_move.error().code, base::ErrorCode::conflict);
  EXPECT_EQ(testing_support::read_file(dir / "from.md"), "from");
  EXPECT_EQ(testing_support::read_file(dir / "From.md"), "a different file");
  // The refused moves must not leave a lock beside the source either.
  EXPECT_FALSE(fs::exists(dir / "from.md.lock"));
}

// The reply's status follows the failure's kind: the precondition's
// conflicts are the client's (409), anything else is the helper's (500).
TEST(VaultWrite, WriterFailuresCarryTheirKind) {
  testing_support::TempDir dir;
  dir.write("v/a.md", "one");
  // The root is the folder v and not the temporary folder above it, so the paths in the table are
  // relative to v.
  auto root = platform::files::RootDir::open(dir / "v");
  ASSERT_TRUE(root);
  // The conversion result is unwrapped without a check, so the table may hold only paths that are
  // valid below the root.
  auto at = [&](std::string_view rel) { return *platform::files::BeneathPath::from_relative(*root, rel); };
  struct Case {
    std::string rel;
    json args;
    base::ErrorCode code;
  } cases[] = {
      {"a.md", json::object(), base::ErrorCode::conflict},
      {"a.md", {{"expectedContent", store::revision_of("two")}}, base::ErrorCode::conflict},
      {"a.md", {{"expectedRevision", "0"}}, base::ErrorCode::conflict},
      {"missing/b.md", json::object(), base::ErrorCode::failed},  // no folder to lock in
  };
  // The first three rows meet an existing file with no precondition, with the hash of other text,
  // and with a revision that doesn't match. The last one names a new file, which needs no
  // precondition, so its failure comes from the absent folder: write_vault_file doesn't create
  // parents.
  for (const Case& c : cases) {
    auto written = helper::write_vault_file(at(c.rel), c.args, "x");
    ASSERT_FALSE(written) << c.args.dump();
    EXPECT_EQ(written.error().code, c.code) << written.error().sentence;
  }
  EXPECT_EQ(testing_support::read_file(dir / "v/a.md"), "one");
  EXPECT_FALSE(fs::exists(dir / "v/a.md.lock"));
}

TEST(VaultWrite, MoveAcrossVolumesCopiesWithoutClobbering) {
  testing_support::TempDir dir;
  // On Linux this folder is normally held in memory, so it is usually a different device from the
  // temporary folder.
  fs::path other_volume = "/dev/shm";
  struct stat a {}, b {};
  // A rename can't cross devices, so the copying path is reached only when the device numbers
  // differ. If they are equal, or either folder can't be examined, the test is skipped instead of
  // passing without having tested it.
  if (::stat(dir.path().c_str(), &a) != 0 || ::stat(other_volume.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second volume to move across";
  }
  // The folder is shared by the whole machine; the process id keeps runs at the same time from
  // using one name.
  std::string name = "velkin-move-test-" + std::to_string(::getpid());
  fs::path target = other_volume / name;
  testing_support::write_file(dir / "from.md", "payload");
  testing_support::write_file(target, "already here");
  auto refused = helper::move_vault_entry(dir / "from.md", target, false, {"from.md"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().sentence, "already exists: " + target.string());
  EXPECT_EQ(refused.error().code, base::ErrorCode::conflict);
  EXPECT_EQ(testing_support::read_file(target), "already here");
  // The temporary folder's cleanup doesn't reach this volume, so a partial copy left by the
  // refused move would stay behind.
  for (const auto& entry : fs::directory_iterator(other_volume)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velkin-write-")) << entry.path();
  }
  // Frees the name, so the next move differs from the refused one just in having no file in its
  // way.
  fs::remove(target);
  ASSERT_TRUE(helper::move_vault_entry(dir / "from.md", target, false, {"from.md"}));
  EXPECT_EQ(testing_support::read_file(target), "payload");
  // The source has to go once the copy is in place, otherwise this would be a copy and not a move.
  EXPECT_FALSE(fs::exists(dir / "from.md"));
  // The target lies outside the temporary folder and has to be removed by hand.
  fs::remove(target);
}

}  // namespace
}  // namespace helper_test
