// A folder of the served vault swapped for a link to a folder outside it (a
// sync tool or a checkout can do as much at any moment): no command may read,
// list, create, write or remove anything outside, whether the link stood
// there from the start or appeared between a command's check and its use.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "helper/vault_read.h"
#include "base/json.h"
#include "helper/vault_write.h"
#include "store/revision.h"
#include "support/temp_dir.h"

namespace helper_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kCanary = "outside bytes";

// Everything below a folder: relative path -> "dir", "link" or the file's
// bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string rel = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      out[rel] = "link";
    } else if (entry.is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = testing_support::read_file(entry.path());
    }
  }
  return out;
}

// V/race is a folder, V/.race-alt a link to a folder outside the vault; both
// hold a "decoy.txt" and a "sub" folder, and only the outside one holds
// "outside-only.md" (which commands name) and "listed-only.md" (which only a
// listing could show).
class SwapVault {
 public:
  SwapVault() {
    root = dir.path() / "vault";
    outside = dir.path() / "outside";
    dir.write("vault/race/decoy.txt", "inside bytes");
    dir.write("vault/race/sub/note.md", "inside note");
    dir.write("vault/inside.md", "inside");
    dir.write("outside/decoy.txt", kCanary);
    dir.write("outside/outside-only.md", kCanary);
    dir.write("outside/listed-only.md", kCanary);
    dir.write("outside/sub/note.md", kCanary);
    fs::create_directory_symlink(outside, root / ".race-alt");
    before = snapshot(outside);
  }

  // Exchanges the folder and the link, as the racing process does.
  void swap() const {
    ASSERT_EQ(::renameat2(AT_FDCWD, (root / "race").c_str(), AT_FDCWD, (root / ".race-alt").c_str(), RENAME_EXCHANGE),
              0);
  }
  bool race_is_link() const { return fs::is_symlink(root / "race"); }

  testing_support::TempDir dir;
  fs::path root;
  fs::path outside;
  std::map<std::string, std::string> before;
};

std::string text_of(const helper::RpcResult& result) {
  return result ? result->dump() : std::to_string(result.error().status) + " " + result.error().sentence;
}

// Every command, aimed at names beneath race/ that (outside) hold the canary.
// `round` keeps the names of new files apart between calls.
std::vector<std::pair<std::string, helper::RpcResult>> every_command(const fs::path& root, int round) {
  std::string n = std::to_string(round);
  std::string canary_revision = store::revision_of(kCanary);
  std::vector<std::pair<std::string, helper::RpcResult>> out;
  auto add = [&](std::string what, helper::RpcResult result) { out.emplace_back(std::move(what), std::move(result)); };
  namespace r = helper;
  add("list", r::vault_list(root, {"race"}));
  add("list sub", r::vault_list(root, {"race", "sub"}));
  add("stat", r::vault_stat(root, {"race", "outside-only.md"}));
  add("read", r::vault_read(root, {"race", "decoy.txt"}, ""));
  add("read sub", r::vault_read(root, {"race", "sub", "note.md"}, ""));
  add("walk", r::vault_walk(root, {"race"}));
  add("read many", r::vault_read_many(root, json{{"paths", {"race/outside-only.md", "race/decoy.txt"}}}));
  add("write new", helper::vault_write(root, json{{"path", "race/new" + n + ".md"}, {"text", "x"}}));
  add("write deep", helper::vault_write(root, json{{"path", "race/deep" + n + "/a.md"}, {"text", "x"}}));
  add("write over", helper::vault_write(root, json{{"path", "race/outside-only.md"},
                                                   {"text", "x"},
                                                   {"expectedContent", canary_revision}}));
  add("mkdir", helper::vault_mkdir(root, {"race", "made" + n, "d"}));
  add("remove", helper::vault_remove(root, {"race", "outside-only.md"}, json{{"expectedContent", canary_revision}}));
  add("remove folder", helper::vault_remove(root, {"race", "sub"}, json{{"directory", true}}));
  add("move out", helper::vault_move(root, {"race", "outside-only.md"}, {"taken" + n + ".md"}));
  testing_support::write_file(root / ("src" + n + ".md"), "moved in");
  add("move in", helper::vault_move(root, {"src" + n + ".md"}, {"race", "placed" + n + ".md"}));
  return out;
}

// What a command may never have answered: the canary's bytes, a name that
// only a listing of the outside folder shows, or the metadata of a file that
// only the outside folder holds.
void expect_nothing_from_outside(const std::string& what, const helper::RpcResult& result) {
  std::string text = text_of(result);
  EXPECT_EQ(text.find(kCanary), std::string::npos) << what << ": " << text;
  EXPECT_EQ(text.find("listed-only"), std::string::npos) << what << ": " << text;
  if (what == "stat") {
    EXPECT_TRUE(!result || result->is_null()) << what << ": " << text;
  }
}

TEST(VaultSwap, ALinkOnThePathIsRefusedByEveryCommand) {
  SwapVault vault;
  vault.swap();
  ASSERT_TRUE(vault.race_is_link());
  for (const auto& [what, result] : every_command(vault.root, 0)) {
    expect_nothing_from_outside(what, result);
    ASSERT_FALSE(result) << what << ": " << text_of(result);
    EXPECT_EQ(result.error().status, 400) << what;
    EXPECT_TRUE(result.error().sentence.starts_with("refusing symlink inside the corpus: race")) << what << ": "
                                                                                                 << text_of(result);
  }
  EXPECT_EQ(snapshot(vault.outside), vault.before);
}

helper::RpcResult result_of(const base::Outcome<void>& status) {
  if (!status) return helper::rpc_fail(500, status.error().sentence);
  return json(nullptr);
}

helper::RpcResult result_of(const std::expected<void, helper::RpcError>& done) {
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

// The commands' work after resolution, with the folder swapped for the link
// between the resolution and the use: the moment a check-then-use command
// would have followed the link out.
TEST(VaultSwap, AFolderSwappedAfterResolutionLeadsNowhere) {
  SwapVault vault;
  auto root = platform::files::RootDir::open(vault.root);
  ASSERT_TRUE(root) << root.error();
  // Resolved while race/ is the vault's own folder.
  auto at = [&](const helper::VaultPath& path) { return helper::resolve_vault_path(*root, path).value(); };
  platform::files::BeneathPath race = at({"race"}), sub = at({"race", "sub"}), decoy = at({"race", "decoy.txt"}),
                      only = at({"race", "outside-only.md"}), inside = at({"inside.md"}), taken = at({"taken.md"}),
                      placed = at({"race", "placed.md"});
  json canary_precondition = {{"expectedContent", store::revision_of(kCanary)}};
  namespace r = helper;
  // `answer` is the reply, or its beginning up to the system's error text.
  struct Case {
    std::string what;
    std::function<helper::RpcResult()> use;
    std::string answer;
  };
  std::vector<Case> cases = {
      {"list", [&] { return helper::RpcResult(r::list_place(race)); }, "[]"},
      {"list sub", [&] { return helper::RpcResult(r::list_place(sub)); }, "[]"},
      {"stat", [&] { return helper::RpcResult(r::stat_place(decoy)); }, "null"},
      {"walk", [&] { return r::walk_place(race, "race"); }, "[]"},
      {"read",
       [&]() -> helper::RpcResult {
         auto bytes = r::read_place_bytes(decoy, "race/decoy.txt");
         if (!bytes) return std::unexpected(bytes.error());
         return json(*bytes);
       },
       "500 couldn't read race/decoy.txt: "},
      {"write", [&] { return result_of(helper::write_vault_file(decoy, canary_precondition, "x")); },
       "500 create lock " + (vault.root / "race/decoy.txt.lock").string() + ": "},
      {"make parents", [&] { return result_of(helper::ensure_parent_dirs(*root, {"race", "d", "x.md"})); },
       "400 refusing symlink inside the corpus: race"},
      {"remove", [&] { return helper::remove_vault_entry(only, {"race", "outside-only.md"}, canary_precondition); },
       "null"},
      {"remove folder", [&] { return helper::remove_vault_entry(sub, {"race", "sub"}, json{{"directory", true}}); },
       "null"},
      {"move out", [&] { return result_of(helper::move_vault_entry(only, taken, false, {"race", "outside-only.md"})); },
       "500 create lock " + (vault.root / "race/outside-only.md.lock").string() + ": "},
      {"move in", [&] { return result_of(helper::move_vault_entry(inside, placed, false, {"inside.md"})); },
       "500 temp file in " + (vault.root / "race").string() + ": "},
  };
  for (const Case& c : cases) {
    vault.swap();
    ASSERT_TRUE(vault.race_is_link());
    helper::RpcResult result = c.use();
    vault.swap();
    EXPECT_TRUE(text_of(result).starts_with(c.answer)) << c.what << ": " << text_of(result);
    EXPECT_EQ(snapshot(vault.outside), vault.before) << c.what;
  }
  EXPECT_EQ(testing_support::read_file(vault.root / "inside.md"), "inside");
  EXPECT_EQ(testing_support::read_file(vault.root / "race/decoy.txt"), "inside bytes");
}

// The racing process itself: the folder and the link exchanged in a loop
// while every command runs, again and again.
TEST(VaultSwap, AFolderSwappedWhileCommandsRunNeverLeadsOutside) {
  SwapVault vault;
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!done.load()) {
      ::renameat2(AT_FDCWD, (vault.root / "race").c_str(), AT_FDCWD, (vault.root / ".race-alt").c_str(),
                  RENAME_EXCHANGE);
      swaps.fetch_add(1);
    }
  });
  for (int round = 0; round < 300; ++round) {
    for (const auto& [what, result] : every_command(vault.root, round)) expect_nothing_from_outside(what, result);
    if (::testing::Test::HasFailure()) break;
  }
  done = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(snapshot(vault.outside), vault.before);
}

}  // namespace
}  // namespace helper_test
