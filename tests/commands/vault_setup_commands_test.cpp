// Picking, inspecting and validating a folder by command name, as the front
// end does before it creates, chooses, links or imports a vault.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "commands/contract_env.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/folder_authorizations.h"
#include "vault/privileged_root.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::Json;
using commands::Reply;

// These tests follow a folder from the native picker to its inspection. A successful pick records
// a time-limited grant in a FolderAuthorizations object shared between fixture and host, and
// inspection is refused unless such a grant covers the path. A fake clock ages the grants, and the
// recording host stands in for the picker, so each test sets the pick's outcome before it
// dispatches a command.
constexpr const char* kNeedsGrant = "this operation requires a folder selected in Velkin's native picker";

// Members are initialised from top to bottom, and the order matters: home_ and host_ are built
// from tmp_, and dispatcher_ from host_ and table_.
class VaultSetupCommandsTest : public ::testing::Test {
 protected:
  VaultSetupCommandsTest() {
    env_.set("HOME", home_.string());
    // Cleared so that a value from the environment running the tests cannot redirect the
    // configuration folder.
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(home_);
    tmp_.write("Notes/a.md", "a");
    tmp_.write("Notes/sub/b.txt", "b");
    // The grants read clock_, so advancing it is what makes them expire.
    grants_ = host_.states().emplace<vault::FolderAuthorizations>(clock_);
    vault::AppFolders folders{tmp_ / "config", home_};
    host_.states().emplace<vault::ContractEnv>(commands::app_contract_env(folders));
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return dispatcher_.dispatch_and_wait(name, commands::Args(Json::parse(args)));
  }
  std::string path_args(const fs::path& path) { return Json{{"path", path.string()}}.dump(); }

  testing_support::ScopedEnv env_;
  testing_support::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
  base::FakeClock clock_;
  std::shared_ptr<vault::FolderAuthorizations> grants_;
  commands::RecordingHost host_{tmp_ / "config"};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

TEST_F(VaultSetupCommandsTest, PickedFolderIsGrantedAndInspectableForItsLifetime) {
  host_.set_picked_folder(std::optional<fs::path>(tmp_ / "Notes"));
  EXPECT_EQ(call("tavrin_pick_folder"), Reply(Json((tmp_ / "Notes").string())));
  ASSERT_EQ(host_.picker_requests().size(), 1u);
  EXPECT_EQ(host_.picker_requests()[0].title, "Choose a Velkin vault");
  EXPECT_EQ(host_.picker_requests()[0].start, home_) << "no vault set up yet: the picker opens at home";

  clock_.advance(299s);
  Reply report = call("corpus_inspect_folder", path_args(tmp_ / "Notes"));
  ASSERT_TRUE(report) << report.error();
  // The counts come from the fixture's tree: a.md is the Markdown file, sub/b.txt the other file,
  // and sub the folder.
  EXPECT_EQ(commands::reply_text(report),
            R"({"path":")" + (tmp_ / "Notes").string() +
                R"(","label":"Notes","kind":"markdown","source":"Markdown folder","markdownFiles":1,"otherFiles":1,)"
                R"("folders":1,"warnings":[]})");
  // Now 301 seconds have passed since the pick, so the grant is gone. The inspection at 299
  // seconds did not renew it.
  clock_.advance(2s);
  EXPECT_EQ(call("corpus_inspect_folder", path_args(tmp_ / "Notes")), Reply(std::unexpected(kNeedsGrant)));
}

TEST_F(VaultSetupCommandsTest, InspectionWithoutAGrantIsRefused) {
  EXPECT_EQ(call("corpus_inspect_folder", path_args(tmp_ / "Notes")), Reply(std::unexpected(kNeedsGrant)));
  EXPECT_FALSE(call("corpus_inspect_folder", "{}"));
}

TEST_F(VaultSetupCommandsTest, CancelledPickRepliesNullAndGrantsNothing) {
  // An empty optional is a cancelled pick and replies null; an error, as set below, is passed on
  // as the failure sentence.
  host_.set_picked_folder(std::optional<fs::path>());
  EXPECT_EQ(call("tavrin_pick_folder"), Reply(Json(nullptr)));
  EXPECT_EQ(grants_->require(tmp_ / "Notes").error(), kNeedsGrant);

  host_.set_picked_folder(base::fail("the chosen item is not a local folder"));
  EXPECT_EQ(call("tavrin_pick_folder"), Reply(std::unexpected("the chosen item is not a local folder")));
}

TEST_F(VaultSetupCommandsTest, PrivilegedPickIsRefusedAndKeepsNoGrant) {
  host_.set_picked_folder(std::optional<fs::path>(home_));
  EXPECT_EQ(call("tavrin_pick_folder"), Reply(std::unexpected(vault::kPrivilegedRootRefusal)));
  // The refused pick left no grant behind, so the inspection fails for want of one.
  EXPECT_EQ(call("corpus_inspect_folder", path_args(home_)), Reply(std::unexpected(kNeedsGrant)));
}

TEST_F(VaultSetupCommandsTest, ValidationNeverRunsTheVaultsScripts) {
  // The folder exists on disk but was never registered as a vault root, and existing is not
  // enough.
  EXPECT_EQ(call("tavrin_validate", Json{{"root", (tmp_ / "Notes").string()}}.dump()),
            Reply(std::unexpected("not a registered vault root: " + (tmp_ / "Notes").string())));
}

}  // namespace
