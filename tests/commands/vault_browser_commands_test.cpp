// The Home folder browser reached by command name, as the front end calls it.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/launcher_fake.h"
#include "support/temp_dir.h"
#include "vault/folder_authorizations.h"
#include "vault/vault_browser.h"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Reply;

// Drives one folder browser session through the dispatcher, over a temporary home that holds
// Notes/Work and Empty. The session lives in a state kept by the host, so the calls of a test
// build on one another: start opens it, the other commands move through folders, and a selection
// closes it and grants the chosen folder. The constructor registers the browser, the grants and
// the launcher before the first call, because commands take them from the host. Tests keep their
// own pointers to the last two to see what a command did.
class VaultBrowserCommandsTest : public ::testing::Test {
 protected:
  VaultBrowserCommandsTest() {
    fs::create_directories(home_ / "Notes" / "Work");
    fs::create_directories(home_ / "Empty");
    // The browser asks this callback for its places, which keeps it inside the temporary home.
    host_.states().emplace<vault::browser::VaultBrowserState>([this] { return places_; });
    grants_ = host_.states().emplace<vault::FolderAuthorizations>(clock_);
    host_.states().add<platform::Launcher>(launcher_);
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return dispatcher_.dispatch_and_wait(name, commands::Args(Json::parse(args)));
  }
  std::string text(std::string_view name, std::string_view args = "{}") {
    return commands::reply_text(call(name, args));
  }

  // Declaration order matters from here on: home_ is built from tmp_, places_ from home_, and
  // dispatcher_ from host_ and table_.
  testing_support::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
  vault::PrivilegedPlaces places_{home_, home_ / ".config" / "com.velkin.app"};
  base::FakeClock clock_;
  std::shared_ptr<platform::FakeLauncher> launcher_ = std::make_shared<platform::FakeLauncher>();
  std::shared_ptr<vault::FolderAuthorizations> grants_;
  commands::RecordingHost host_{tmp_ / "config"};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

TEST_F(VaultBrowserCommandsTest, BrowseSelectAndRevealByName) {
  const std::string home = home_.string();
  // Home can be browsed but not chosen, so canSelect is false and a reason is given. At the top
  // there is also nothing to go back to.
  EXPECT_EQ(text("vault_browser_start", R"({"requireEmpty":false})"),
            R"({"absolutePath":")" + home + R"(","displayPath":"~","homePath":")" + home +
                R"(","directories":[{"name":"Empty"},{"name":"Notes"}],"canGoBack":false,"canSelect":false,)"
                R"("selectDisabledReason":"Choose or create a folder inside Home. Home itself includes private app )"
                R"(and credential data."})");
  // One level down both flags turn true and the reason becomes null.
  EXPECT_EQ(text("vault_browser_open_child", R"({"name":"Notes"})"),
            R"({"absolutePath":")" + home + R"(/Notes","displayPath":"~/Notes","homePath":")" + home +
                R"(","directories":[{"name":"Work"}],"canGoBack":true,"canSelect":true,"selectDisabledReason":null})");
  EXPECT_EQ(call("vault_browser_reveal"), Reply(Json(nullptr)));
  ASSERT_EQ(launcher_->calls().size(), 1u);
  EXPECT_EQ(call("vault_browser_go_back").value()["displayPath"], "~");
  // The name is trimmed, and the browser moves into the new folder, as the empty listing of the
  // refresh after it confirms.
  EXPECT_EQ(call("vault_browser_create_folder", R"({"name":" Fresh "})").value()["displayPath"], "~/Fresh");
  EXPECT_EQ(call("vault_browser_refresh").value()["directories"], Json::array());
  EXPECT_EQ(call("vault_browser_select"), Reply(Json(home + "/Fresh")));
  // Selecting does more than return the path: it also leaves a grant for that folder.
  EXPECT_TRUE(grants_->require(home_ / "Fresh"));
  // Selecting closed the session.
  EXPECT_EQ(call("vault_browser_refresh"), Reply(std::unexpected(vault::browser::kNotOpen)));

  ASSERT_TRUE(call("vault_browser_start", R"({"requireEmpty":true})"));
  // Notes is refused because it holds Work. The refusal leaves the session open, so Empty can
  // still be chosen next.
  EXPECT_EQ(call("vault_browser_select_child", R"({"name":"Notes"})"),
            Reply(std::unexpected(vault::browser::kNotEmpty)));
  EXPECT_EQ(call("vault_browser_select_child", R"({"name":"Empty"})"), Reply(Json(home + "/Empty")));
  // Cancel answers null even right after a selection.
  EXPECT_EQ(call("vault_browser_cancel"), Reply(Json(nullptr)));
}

TEST_F(VaultBrowserCommandsTest, ArgumentsAreReadByTheDispatcherRules) {
  // An absent key and a null value get different sentences: the first names the required key, the
  // second the type that was found.
  EXPECT_EQ(call("vault_browser_start"),
            Reply(std::unexpected("invalid args `requireEmpty` for command `vault_browser_start`: command "
                                  "vault_browser_start missing required key requireEmpty")));
  EXPECT_EQ(call("vault_browser_start", R"({"requireEmpty":null})"),
            Reply(std::unexpected("invalid args `requireEmpty` for command `vault_browser_start`: invalid type: "
                                  "null, expected a boolean")));
  ASSERT_TRUE(call("vault_browser_start", R"({"requireEmpty":false})"));
  // The session is open and Notes exists, so only the array type of the name can cause this
  // refusal.
  EXPECT_EQ(call("vault_browser_open_child", R"({"name":["Notes"]})"),
            Reply(std::unexpected("invalid args `name` for command `vault_browser_open_child`: invalid type: "
                                  "sequence, expected a string")));
}

TEST(VaultBrowserCommandsState, MissingLauncherIsReportedByParameterName) {
  testing_support::TempDir tmp;
  commands::RecordingHost host(tmp.path());
  // Registers the browser state alone; neither a launcher nor authorizations are there.
  host.states().emplace<vault::browser::VaultBrowserState>();
  commands::CommandTable table = commands::build_command_table();
  commands::Dispatcher dispatcher(host, table);
  // No session was started, yet the answer is about the state and not kNotOpen: managed states are
  // looked up before the command does its work.
  EXPECT_EQ(dispatcher.dispatch_and_wait("vault_browser_reveal", commands::Args()),
            Reply(std::unexpected("state not managed for field `launcher` on command `vault_browser_reveal`")));
  EXPECT_EQ(dispatcher.dispatch_and_wait("vault_browser_select", commands::Args()),
            Reply(std::unexpected("state not managed for field `authorizations` on command `vault_browser_select`")));
}

}  // namespace
