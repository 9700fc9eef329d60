// The vault commands from a shell: velkin-dispatch --vault runs them
// against a folder, as a developer would.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::run_child;

// Starts the velkin-dispatch program once per command on a temporary vault, so whatever one step
// leaves for the next has to be on disk. The id from the create reply ties the read, the search
// and the refused write to the same note.
TEST(VaultDispatchTool, CreateReadAndSearchANoteOfTheVault) {
  testing_support::TempDir tmp;
  tmp.write("vault/.keep", "");
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", (tmp / "home").string(), "--config", (tmp / "config").string(),
                                    "--vault", (tmp / "vault").string()};
    all.insert(all.end(), args.begin(), args.end());
    // The child is handed a HOME inside the temporary folder and a short PATH.
    return run_child(VELKIN_DISPATCH_BIN, all, {"HOME=" + (tmp / "home").string(), "PATH=/usr/bin:/bin"});
  };

  auto created = run({"corpus_create", R"({"folderId":"Ideas","body":"# Shell idea\nfrom a script"})"});
  ASSERT_EQ(created.exit_status, 0) << created.err << created.out;
  const std::string id = Json::parse(created.out)["id"];

  auto read = run({"corpus_read", Json{{"id", id}}.dump()});
  ASSERT_EQ(read.exit_status, 0) << read.err;
  EXPECT_EQ(Json::parse(read.out)["body"], "# Shell idea\nfrom a script");

  auto found = run({"corpus_search", R"({"query":"script"})"});
  ASSERT_EQ(found.exit_status, 0) << found.err;
  EXPECT_EQ(Json::parse(found.out)[0]["id"], id);

  auto listed = run({"corpus_list"});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  // The note was created without a title; this one comes from its heading.
  EXPECT_EQ(Json::parse(listed.out)["notes"][0]["title"], "Shell idea");

  // The revision matches no state of the note. A refused command exits with 1 and still prints its
  // sentence as a JSON string on standard output.
  auto stale = run({"corpus_write", Json{{"id", id}, {"body", "x"}, {"expectedRevision", "fnv1a64:0"}}.dump()});
  EXPECT_EQ(stale.exit_status, 1);
  EXPECT_TRUE(Json::parse(stale.out).get<std::string>().starts_with("revision conflict: expected fnv1a64:0, found "));
}

}  // namespace
