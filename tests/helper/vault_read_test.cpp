// The served vault's read commands over the real server: listing, metadata,
// contents, the walk and batch reads, with their exact answers and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helper/vault_read.h"
#include "base/json.h"
#include "vault_fixture.h"

namespace helper_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives the modification time in whole milliseconds, dropping the rest: 5 s and 1,999,999 ns give
// 5001. The tests compare this with the helper's number for equality, so both must round down
// alike. lstat reports on a link itself rather than on its target.
std::uint64_t millis_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1000000;
}

TEST(VaultRead, ListSortsByBytesAndHidesWhatReadersNeverReport) {
  VaultServer vault;
  vault.write("Beta.md", "b");
  vault.write("alpha.md", "a");
  fs::create_directories(vault.root / "notes");
  fs::create_directories(vault.root / ".Git/objects");
  fs::create_directories(vault.root / "Node_Modules");
  fs::create_directory_symlink(vault.root / "notes", vault.root / "link");
  ASSERT_EQ(::mkfifo((vault.root / "pipe").c_str(), 0600), 0);
  vault.write("sub/.git", "a file named .git");
  vault.write(std::string("bad\xff.md"), "not a UTF-8 name");

  // Byte order puts "Beta.md" first, since 'B' (0x42) sorts before 'a' (0x61). Absent are the .Git
  // and Node_Modules folders, whatever their case, the symlink, the pipe and the name that isn't
  // UTF-8.
  json expected = json::array({json{{"kind", "file"}, {"name", "Beta.md"}}, json{{"kind", "file"}, {"name", "alpha.md"}},
                               json{{"kind", "directory"}, {"name", "notes"}},
                               json{{"kind", "directory"}, {"name", "sub"}}});
  EXPECT_EQ(vault.result("vault_list", {{"path", ""}}), expected);
  EXPECT_EQ(vault.result("vault_list", {{"path", "/"}}), expected);
  // A regular file called .git is listed, although a folder of that name is hidden from its
  // parent's listing.
  EXPECT_EQ(vault.result("vault_list", {{"path", "sub"}}), json::array({json{{"kind", "file"}, {"name", ".git"}}}));
  // Listing a file or a missing path succeeds with an empty array, so a caller can't tell either
  // from an empty folder by this answer.
  EXPECT_EQ(vault.result("vault_list", {{"path", "Beta.md"}}), json::array());
  EXPECT_EQ(vault.result("vault_list", {{"path", "missing"}}), json::array());
  // Readers may look inside .git; only listing its parent hides it.
  EXPECT_EQ(vault.result("vault_list", {{"path", ".Git"}}), json::array({json{{"kind", "directory"}, {"name", "objects"}}}));

  EXPECT_EQ(outcome(vault.call("vault_list", json::object())), R"(400 {"error":"\"path\" is required"})");
  EXPECT_EQ(outcome(vault.call("vault_list", {{"path", "a/../b"}})), R"(400 {"error":"not a path inside the vault: a/../b"})");
  // A symlink is the exception: naming one is an error, not an empty list.
  EXPECT_EQ(outcome(vault.call("vault_list", {{"path", "link"}})),
            R"(400 {"error":"refusing symlink inside the corpus: link"})");
}

TEST(VaultRead, StatAnswersTimeAndSizeOrNull) {
  VaultServer vault;
  fs::path file = vault.write("notes/a.md", "hello");
  EXPECT_EQ(vault.result("vault_stat", {{"path", "notes//a.md"}}),
            (json{{"lastModified", millis_of(file)}, {"size", 5}}));
  // A folder reports size 0 whatever it holds, but its real modification time.
  EXPECT_EQ(vault.result("vault_stat", {{"path", "notes"}}),
            (json{{"lastModified", millis_of(vault.root / "notes")}, {"size", 0}}));
  // A default json() is null, so a missing file is a successful answer without metadata, not a 404
  // as in vault_read.
  EXPECT_EQ(vault.result("vault_stat", {{"path", "notes/missing.md"}}), json());
  ASSERT_EQ(::mkfifo((vault.root / "pipe").c_str(), 0600), 0);
  // The pipe exists, yet it is neither a file nor a folder and is answered like a missing path.
  EXPECT_EQ(vault.result("vault_stat", {{"path", "pipe"}}), json());
  fs::create_symlink(file, vault.root / "link.md");
  EXPECT_EQ(outcome(vault.call("vault_stat", {{"path", "link.md"}})),
            R"(400 {"error":"refusing symlink inside the corpus: link.md"})");
}

TEST(VaultRead, ReadGivesTextOrBase64AndNamesTheNormalisedPath) {
  VaultServer vault;
  // The name holds a valid two-byte é and a lone 0xff, which is not UTF-8. The text answer must
  // replace only the second.
  vault.write("notes/a.md", std::string("caf\xc3\xa9 \xff!"));
  vault.write("empty.bin", "");
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  vault.write("bytes.bin", std::string("\x00\xfb\xff", 3));
  EXPECT_EQ(vault.result("vault_read", {{"path", "notes/a.md"}}), "café \xef\xbf\xbd!");
  EXPECT_EQ(vault.result("vault_read", {{"path", "notes/a.md"}, {"encoding", "utf8"}}), "café \xef\xbf\xbd!");
  // An encoding that isn't a string is ignored and the file is read as text.
  EXPECT_EQ(vault.result("vault_read", {{"path", "notes/a.md"}, {"encoding", 7}}), "café \xef\xbf\xbd!");
  // The bytes 00 fb ff split into the six-bit groups 0, 15, 47 and 63, giving "APv/". The last
  // character shows that the standard alphabet is used, not the URL-safe one.
  EXPECT_EQ(vault.result("vault_read", {{"path", "bytes.bin"}, {"encoding", "base64"}}), "APv/");
  // Base64 carries the raw bytes, so the 0xff that the text answer replaces survives here.
  EXPECT_EQ(vault.result("vault_read", {{"path", "notes/a.md"}, {"encoding", "base64"}}), "Y2Fmw6kg/yE=");
  EXPECT_EQ(vault.result("vault_read", {{"path", "empty.bin"}, {"encoding", "base64"}}), "");

  // The refusal names the parsed path, with the doubled slash gone, not the text that was sent.
  EXPECT_EQ(outcome(vault.call("vault_read", {{"path", "notes//gone.md"}})),
            R"(404 {"error":"no such file: notes/gone.md"})");
  EXPECT_EQ(outcome(vault.call("vault_read", {{"path", "/notes/"}})),
            R"x(500 {"error":"couldn't read notes: Is a directory (os error 21)"})x");
  // A named pipe is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((vault.root / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(outcome(vault.call("vault_read", {{"path", "pipe"}})),
            R"(500 {"error":"couldn't read pipe: not a regular file"})");
}

// A path is found in one step from the root's handle when it can be; every
// other path keeps the refusal that names what is in the way.
TEST(VaultRead, ReadAndStatRefuseWhatStandsInThePath) {
  VaultServer vault;
  fs::path note = vault.write("notes/a.md", "hello");
  vault.write("top.md", "top");
  fs::create_directory_symlink(vault.root / "notes", vault.root / "dirlink");
  fs::create_symlink(note, vault.root / "notes/link.md");
  struct Case {
    std::string path;
    std::string read;
    std::string stat;
  };
  // Going through a regular file as if it were a folder is an error of its own, unlike a missing
  // folder, and its sentence carries the full path on disk.
  const std::string not_a_folder = "inspect " + (vault.root / "top.md/x").string() + ": Not a directory (os error 20)";
  for (const Case& c : std::vector<Case>{
           {"notes/a.md", R"(200 {"result":"hello"})", ""},
           {"dirlink/a.md", R"(400 {"error":"refusing symlink inside the corpus: dirlink/a.md"})",
            R"(400 {"error":"refusing symlink inside the corpus: dirlink/a.md"})"},
           {"notes/link.md", R"(400 {"error":"refusing symlink inside the corpus: notes/link.md"})",
            R"(400 {"error":"refusing symlink inside the corpus: notes/link.md"})"},
           {"dirlink", R"(400 {"error":"refusing symlink inside the corpus: dirlink"})",
            R"(400 {"error":"refusing symlink inside the corpus: dirlink"})"},
           {"top.md/x", json{{"error", not_a_folder}}.dump().insert(0, "400 "),
            json{{"error", not_a_folder}}.dump().insert(0, "400 ")},
           {"missing/x.md", R"(404 {"error":"no such file: missing/x.md"})", R"(200 {"result":null})"},
       }) {
    EXPECT_EQ(outcome(vault.call("vault_read", {{"path", c.path}})), c.read) << c.path;
    // An empty `stat` skips the check, because the answer for the real note holds a modification
    // time that can't be written into the table.
    if (!c.stat.empty()) {
      EXPECT_EQ(outcome(vault.call("vault_stat", {{"path", c.path}})), c.stat) << c.path;
    }
    // A batch read must agree with the single read: text for a 200, null for a 404, and for any
    // other refusal the same error body in place of the whole batch.
    json many = vault.call("vault_read_many", {{"paths", {c.path}}}).json();
    if (c.read.starts_with("200")) {
      EXPECT_EQ(many["result"]["files"][c.path], "hello");
    } else if (c.read.starts_with("404")) {
      EXPECT_EQ(many["result"]["files"][c.path], json()) << c.path;
    } else {
      // The first four characters are the status and a space, so what follows them is the JSON
      // body.
      EXPECT_EQ(many, json::parse(c.read.substr(4))) << c.path;
    }
  }
}

TEST(VaultRead, FilesAboveTheBoundAreRefusedNotLoaded) {
  VaultServer vault;
  fs::path big = vault.root / "video.mov";
  // The file must exist before resize_file can stretch it.
  testing_support::write_file(big, "");
  fs::resize_file(big, helper::kMaxReadBytes + 1);  // sparse: nothing is written
  const std::string refusal =
      R"x(413 {"error":"video.mov is too large for Velkin Helper to read (files up to 32 MiB are served)"})x";
  EXPECT_EQ(outcome(vault.call("vault_read", {{"path", "video.mov"}, {"encoding", "base64"}})), refusal);
  // One file above the bound fails the whole batch; it is not skipped or answered with null.
  EXPECT_EQ(outcome(vault.call("vault_read_many", {{"paths", {"video.mov"}}})), refusal);
  // Exactly at the bound the file is still served.
  fs::resize_file(big, helper::kMaxReadBytes);
  // Read in-process, so that 32 MiB don't have to travel through a JSON reply.
  auto bytes = helper::read_vault_bytes(vault.root, {"video.mov"});
  ASSERT_TRUE(bytes) << bytes.error().sentence;
  EXPECT_EQ(bytes->size(), helper::kMaxReadBytes);
}

TEST(VaultRead, WalkIsDepthFirstWithVaultRelativePaths) {
  VaultServer vault;
  fs::path note = vault.write("notes/deep/a.md", "abc");
  vault.write("notes/.git/HEAD", "ref");
  vault.write("node_modules/x.js", "x");
  vault.write("top.md", "t");
  fs::create_symlink(note, vault.root / "notes/link.md");

  // Two entries remain, as the .git folder with its contents and the symlink are left out. Paths
  // start at the vault's root, not at the folder walked: "notes/deep", not "deep".
  json walked = vault.result("vault_walk", {{"path", "notes"}});
  ASSERT_EQ(walked.size(), 2u) << walked.dump();
  EXPECT_EQ(walked[0], (json{{"kind", "directory"}, {"lastModified", millis_of(vault.root / "notes/deep")},
                             {"path", "notes/deep"}, {"size", 0}}));
  EXPECT_EQ(walked[1], (json{{"kind", "file"}, {"lastModified", millis_of(note)}, {"path", "notes/deep/a.md"}, {"size", 3}}));

  json all = vault.result("vault_walk", {{"path", ""}});
  std::vector<std::string> paths;
  for (const json& entry : all) paths.push_back(entry["path"]);
  // The order among siblings is not promised, so names are compared on a sorted copy. The original
  // order is kept for the parent-before-child checks below.
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"notes", "notes/deep", "notes/deep/a.md", "top.md"}));
  // Gives a path's position in the walk, or the list's length if it is absent.
  auto at = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
  EXPECT_LT(at("notes"), at("notes/deep"));
  EXPECT_LT(at("notes/deep"), at("notes/deep/a.md"));

  EXPECT_EQ(vault.result("vault_walk", {{"path", "top.md"}}), json::array());
  EXPECT_EQ(vault.result("vault_walk", {{"path", "missing"}}), json::array());
}

TEST(VaultRead, WalkStopsPastTwoHundredThousandEntries) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "one.md", "1");
  // A list already holding 199,999 entries takes exactly one more.
  base::Json out = base::Json::array();
  // The condition i + 1 < kMaxWalkEntries stops one short of the limit. Nulls will do as filler
  // because the limit counts what the list already holds, whatever put it there.
  for (std::size_t i = 0; i + 1 < helper::kMaxWalkEntries; ++i) out.push_back(nullptr);
  EXPECT_TRUE(helper::walk_dir(dir.path(), "", out));
  EXPECT_EQ(out.size(), helper::kMaxWalkEntries);
  testing_support::write_file(dir / "two.md", "2");
  // Drops the entry for one.md, which the first walk added last, so the list is back at 199,999.
  // The folder now holds two files, and the second would be entry 200,001.
  out.erase(out.size() - 1);
  auto refused = helper::walk_dir(dir.path(), "", out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 413);
  EXPECT_EQ(refused.error().sentence, "This folder holds too many files to be a notes vault.");
}

TEST(VaultRead, ReadManyStopsReadingAtTwelveMebibytes) {
  VaultServer vault;
  const std::string mebibyte(1024 * 1024, 'x');
  json paths = json::array();
  // Twenty files of exactly 1 MiB, named 100 to 119, against a budget of 12 MiB: 100 to 111 are
  // read and "more" begins at index 12, big/112.md.
  for (int i = 0; i < 20; ++i) {
    std::string name = "big/" + std::to_string(100 + i) + ".md";
    vault.write(name, mebibyte);
    paths.push_back(name);
  }
  // In-process: the point is the budget, not 12 MiB of JSON on the wire.
  auto many = helper::vault_read_many(vault.root, base::Json{{"paths", paths}});
  ASSERT_TRUE(many) << many.error().sentence;
  EXPECT_EQ((*many)["files"].size(), 12u);
  // Paths left unread come back in the order they were asked for, so a caller can send "more" as
  // its next request.
  EXPECT_EQ((*many)["more"], json(std::vector<json>(paths.begin() + 12, paths.end())));
  EXPECT_EQ((*many)["files"]["big/100.md"], mebibyte);
  EXPECT_EQ((*many)["files"]["big/111.md"], mebibyte);

  vault.write("a.md", "A");
  json small = vault.result("vault_read_many", {{"paths", {"missing.md", "/a.md", "a.md", "a.md"}}});
  // Answers are keyed by the text the caller sent: "/a.md" and "a.md" are two keys for one file,
  // the repeated "a.md" is one key, and a missing file is null.
  EXPECT_EQ(small, (json{{"files", {{"/a.md", "A"}, {"a.md", "A"}, {"missing.md", nullptr}}}, {"more", json::array()}}));

  // A path that can't be read for another reason than being missing fails the whole call, even
  // though a.md before it was readable.
  EXPECT_EQ(outcome(vault.call("vault_read_many", {{"paths", {"a.md", "big"}}})),
            R"x(500 {"error":"couldn't read big: Is a directory (os error 21)"})x");
  EXPECT_EQ(outcome(vault.call("vault_read_many", {{"paths", {"a.md", 3}}})),
            R"(400 {"error":"every path must be a string"})");
  EXPECT_EQ(outcome(vault.call("vault_read_many", {{"paths", "a.md"}})), R"(400 {"error":"\"paths\" is required"})");
  EXPECT_EQ(outcome(vault.call("vault_read_many", {{"paths", {"../x"}}})),
            R"(400 {"error":"not a path inside the vault: ../x"})");
}

}  // namespace
}  // namespace helper_test
