// velkin-dispatch with --vault: the folder is the open active vault, so the
// commands that need an open root or a registered vault work from a shell.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "vault/privileged_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_child;

class VelkinDispatchVaultTest : public ::testing::Test {
 protected:
  VelkinDispatchVaultTest() { tmp_.write("vault/tavrin.json", R"({"id":"qv_shell","contract":"3.8"})"); }

  testing_support::ChildResult run(std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", (tmp_ / "home").string(), "--config", (tmp_ / "config").string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_child(VELKIN_DISPATCH_BIN, all, {"HOME=" + (tmp_ / "elsewhere").string(), "PATH=/usr/bin:/bin"});
  }
  std::string root() const { return fs::canonical(tmp_ / "vault").string(); }

  testing_support::TempDir tmp_;
};

TEST_F(VelkinDispatchVaultTest, TheVaultIsOpenAndRegistered) {
  std::string note = R"({"root":")" + root() + R"(","stem":"from-shell","contents":"# From the shell\n"})";
  auto written = run({"--vault", (tmp_ / "vault").string(), "tavrin_write_note", note});
  ASSERT_EQ(written.exit_status, 0) << written.out << written.err;
  EXPECT_EQ(written.out, "\"" + root() + "/wiki/_inbox/from-shell.md\"\n");
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/wiki/_inbox/from-shell.md"), "# From the shell\n");

  auto chat = run({"--vault", (tmp_ / "vault").string(), "tavrin_write_chat",
                   R"({"root":")" + root() + R"(","slug":"hello","contents":"hi"})"});
  EXPECT_EQ(chat.exit_status, 0) << chat.out;
  auto listed = run({"--vault", (tmp_ / "vault").string(), "tavrin_list_chats", R"({"root":")" + root() + R"("})"});
  ASSERT_EQ(listed.exit_status, 0) << listed.out;
  EXPECT_EQ(nlohmann::ordered_json::parse(listed.out)[0]["slug"], "hello");
}

TEST_F(VelkinDispatchVaultTest, WithoutTheVaultNoRootIsOpen) {
  std::string note = R"({"root":")" + root() + R"(","stem":"x","contents":""})";
  auto result = run({"tavrin_write_note", note});
  EXPECT_EQ(result.exit_status, 1);
  // The registry derived on first use names the default vault folder, not this one.
  EXPECT_EQ(result.out, "\"not a registered vault root: " + root() + "\"\n");
}

TEST_F(VelkinDispatchVaultTest, AMissingVaultFolderIsAUsageError) {
  auto result = run({"--vault", (tmp_ / "nowhere").string(), "tavrin_detect"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "velkin-dispatch: --vault " + (tmp_ / "nowhere").string() + ": not a folder\n");
  EXPECT_FALSE(fs::exists(tmp_ / "nowhere"));
}

// The privileged-folder refusal belongs to the vault operations, so it
// holds through this tool as in the application: switching to, creating,
// choosing, linking, connecting or importing a folder under ~/.ssh is
// refused even with the folder picked, and nothing is written there or to
// the registry.
TEST_F(VelkinDispatchVaultTest, NoVaultOperationTakesAFolderUnderSsh) {
  const std::string vault = (tmp_ / "vault").string();
  const fs::path x = tmp_ / "home/.ssh/x";
  tmp_.write("home/.ssh/x/tavrin.json", R"({"id":"qv_x","contract":"3.8"})");
  const std::string registry =
      R"({"version":1,"corpus":{"absPath":")" + vault + R"(","adopted":false},"brains":[{"id":"x","label":"x",)"
      R"("absPath":")" + x.string() + R"(","tavrinId":"qv_x","mode":null,"perms":"chats+inbox"}],"folders":[],)"
      R"("activeBrainId":null})";
  tmp_.write("config/corpus.json", registry);
  const std::string path = R"("path":")" + x.string() + R"(")";
  struct Case {
    std::string command;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"corpus_switch_vault", R"({"id":"x"})"},
      {"corpus_init_tavrin", "{" + path + R"(,"brainEnabled":false})"},
      {"corpus_choose_folder", "{" + path + "}"},
      {"corpus_choose_folder", "{}"},  // the picker's answer
      {"corpus_add_folder", "{" + path + "}"},
      {"corpus_add_folder", "{}"},
      {"corpus_connect_brain", "{" + path + "}"},
      {"corpus_import_vault_copy", R"({"source":")" + x.string() + R"(","destination":")" + x.string() + R"("})"},
  };
  const std::string refusal = nlohmann::json(vault::kPrivilegedRootRefusal).dump() + "\n";
  for (const Case& c : cases) {
    auto result = run({"--vault", vault, "--pick", x.string(), c.command, c.args});
    EXPECT_EQ(result.exit_status, 1) << c.command << c.args << ": " << result.out;
    EXPECT_EQ(result.out, refusal) << c.command << c.args;
    EXPECT_EQ(result.err, "") << c.command << c.args;
  }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(x), {}), std::vector<fs::path>{x / "tavrin.json"});
  EXPECT_EQ(testing_support::read_file(x / "tavrin.json"), R"({"id":"qv_x","contract":"3.8"})");
  EXPECT_EQ(testing_support::read_file(tmp_ / "config/corpus.json"), registry);
}

// Every event a vault operation sends reaches standard error with the
// command's own: reopening the active vault tells the windows so.
TEST_F(VelkinDispatchVaultTest, RefreshingTheActiveVaultPrintsItsEvent) {
  auto refreshed = run({"--vault", (tmp_ / "vault").string(), "corpus_refresh_active_vault"});
  EXPECT_EQ(refreshed.exit_status, 0) << refreshed.err;
  EXPECT_EQ(refreshed.out, "null\n");
  EXPECT_NE(refreshed.err.find("event * velkin:vault-changed null\n"), std::string::npos) << refreshed.err;
}

}  // namespace

namespace {

// The model's locality through the tool: --home chooses the chat model
// registry, so a registered on-device model reads a secure note and the
// same name at a remote address does not.
TEST_F(VelkinDispatchVaultTest, OnlyARegisteredOnDeviceModelReadsASecureNote) {
  tmp_.write("vault/.velkin/settings.json", R"({"secureLocalAi":true})");
  tmp_.write("vault/wiki/secret.md", "---\nid: SECRET\nsecure: true\n---\n# Secret\n");
  tmp_.write("vault/wiki/open.md", "---\nid: OPEN\n---\n# Open\n");
  tmp_.write("home/.tavrin/ai/registry.json",
             R"({"providers":{"llamacpp":{"endpoint":"http://127.0.0.1:8080"}},)"
             R"("models":[{"kind":"llm-chat","id":"llama","provider":"llamacpp"}]})");
  struct Case {
    std::string endpoint;
    std::string readable;
  };
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:8080/", R"(["SECRET","OPEN"])"},
                                         {"https://llama.example.com", R"(["OPEN"])"}}) {
    auto result = run({"--vault", (tmp_ / "vault").string(), "corpus_readable_ids",
                       R"({"ids":["SECRET","OPEN"],"modelId":"llama","endpoint":")" + c.endpoint + R"("})"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, c.readable + "\n") << c.endpoint;
  }
}

// The Settings screen's vault commands from a shell: the views file under
// its revision guard, the vault list, the welcome lessons and forgetting a
// linked folder (no windows to save, nothing to restart).
TEST_F(VelkinDispatchVaultTest, ViewsListWelcomeAndForgettingWorkFromAShell) {
  const std::string vault = (tmp_ / "vault").string();
  auto read = run({"--vault", vault, "corpus_views_read"});
  ASSERT_EQ(read.exit_status, 0) << read.out << read.err;
  auto revision = nlohmann::ordered_json::parse(read.out)["revision"].get<std::string>();
  auto written = run({"--vault", vault, "corpus_views_write",
                      R"({"contents":"{\"version\":1,\"views\":[]}","expectedRevision":")" + revision + R"("})"});
  ASSERT_EQ(written.exit_status, 0) << written.out << written.err;
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/.velkin/views.json"), R"({"version":1,"views":[]})");
  auto stale = run({"--vault", vault, "corpus_views_write",
                    R"({"contents":"{}","expectedRevision":")" + revision + R"("})"});
  EXPECT_EQ(stale.exit_status, 1);
  EXPECT_EQ(stale.out.rfind("\"revision conflict: expected ", 0), 0u) << stale.out;

  auto seeded = run({"--vault", vault, "corpus_seed_welcome"});
  ASSERT_EQ(seeded.exit_status, 0) << seeded.out << seeded.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(seeded.out)["noteIds"].size(), 9u);

  tmp_.write("config/corpus.json",
             R"({"version":1,"corpus":{"absPath":")" + vault + R"(","adopted":false},"brains":[],)"
             R"("folders":[{"id":"notes","label":"Notes","absPath":"/nowhere","adopted":true}],"activeBrainId":null})");
  auto listed = run({"--vault", vault, "corpus_list_config"});
  ASSERT_EQ(listed.exit_status, 0) << listed.out << listed.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(listed.out)["folders"][0]["id"], "notes");
  auto forgot = run({"--vault", vault, "corpus_forget_folder", R"({"id":"notes"})"});
  ASSERT_EQ(forgot.exit_status, 0) << forgot.out << forgot.err;
  EXPECT_EQ(forgot.out, "null\n");
  EXPECT_EQ(nlohmann::ordered_json::parse(run({"--vault", vault, "corpus_list_config"}).out)["folders"],
            nlohmann::ordered_json::array());
}

}  // namespace
