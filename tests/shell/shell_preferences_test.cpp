// The shell preferences through their commands: hide-on-blur and the
// recorded activation policy, demo mode (save first, switch the marker,
// seed the demo vault, restart) with its failures, and the embedded icon
// variants handed to the desktop on its main loop.
#include <gtest/gtest.h>

#include <filesystem>

#include "handshake_fixture.h"
#include "shell/app_icon.h"
#include "shell/shell_preferences.h"
#include "shell/window_states.h"
#include "support/temp_dir.h"
#include "vault/active_vault.h"

namespace {

using Json = base::OrderedJson;
using shell_test::HandshakeWorld;

// A configuration folder whose registry names a vault in the same temporary
// folder, so the demo vault is seeded beside it and nowhere else.
struct Preferences {
  // Declared before the world, whose configuration path is built from it, and destroyed after it,
  // so the folder exists as long as anything may use it.
  testing_support::TempDir home;
  HandshakeWorld w{home / "config"};

  Preferences() {
    shell::register_shell_preference_commands(w.table, w.desktop);
    std::filesystem::create_directories(home / "Vault");
    home.write("config/corpus.json", R"({"version":1,"corpus":{"absPath":")" + (home / "Vault").string() + R"("}})");
    // Each page saves by default, so set_demo_mode gets past its first step unless a test gives a
    // window another answer.
    w.all_pages_save();
  }
  commands::Reply call(std::string_view name, const Json& args) {
    return w.dispatcher.dispatch_and_wait(name, commands::Args(args));
  }
  std::filesystem::path marker() const { return home / "config/demo.on"; }
};

TEST(ShellPreferences, HideOnBlurAndTheActivationPolicyFollowTheirCommands) {
  Preferences p;
  auto& hide_on_blur = *p.w.desktop.states().find<shell::HideOnBlur>();
  // Switches off and then on again, so whatever the value was at the start, at least one of the
  // two commands has to change it.
  EXPECT_EQ(p.call("set_hide_on_blur", Json{{"hide", false}}), Json(nullptr));
  EXPECT_FALSE(hide_on_blur.enabled());
  EXPECT_EQ(p.call("set_hide_on_blur", Json{{"hide", true}}), Json(nullptr));
  EXPECT_TRUE(hide_on_blur.enabled());

  EXPECT_EQ(p.call("set_dock_visible", Json{{"visible", true}}), Json(nullptr));
  EXPECT_EQ(p.w.desktop.activation_policy(), shell::ActivationPolicy::Regular);
  EXPECT_EQ(p.call("set_dock_visible", Json{{"visible", false}}), Json(nullptr));
  EXPECT_EQ(p.w.desktop.activation_policy(), shell::ActivationPolicy::Accessory);

  EXPECT_EQ(p.call("set_hide_on_blur", Json::object()),
            commands::Reply(std::unexpected(
                "invalid args `hide` for command `set_hide_on_blur`: command set_hide_on_blur missing required key "
                "hide")));
  // The refused call changed nothing: the value is still the one set by the last valid command.
  EXPECT_TRUE(hide_on_blur.enabled());
}

TEST(ShellPreferences, DemoModeSavesSwitchesTheMarkerAndRestartsEveryTime) {
  Preferences p;
  // The second round turns on a mode that is already on. It must still save and restart, not
  // return early.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(p.call("set_demo_mode", Json{{"on", true}}), Json(nullptr));
    EXPECT_EQ(testing_support::read_file(p.marker()), "1");
  }
  EXPECT_TRUE(std::filesystem::exists(p.home / "tavrin-demo"));
  // Two rounds with four windows each make eight requests, and each round relaunches once.
  EXPECT_EQ(p.w.flush_requests().size(), 8u);
  EXPECT_EQ(p.w.spawned.size(), 2u);

  EXPECT_EQ(p.call("set_demo_mode", Json{{"on", false}}), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(p.marker()));
  // The marker is already gone, and removing it again is no error. This call restarts too, which
  // brings the relaunches from 2 to 4.
  EXPECT_EQ(p.call("set_demo_mode", Json{{"on", false}}), Json(nullptr));  // already off
  EXPECT_EQ(p.w.spawned.size(), 4u);
}

// Each block builds its own folder and world, and together they follow the order of the steps: the
// save, the marker, then the relaunch.
TEST(ShellPreferences, DemoModeStopsAtTheFirstFailure) {
  {
    Preferences p;  // a window cannot save: nothing changes
    p.w.page("chat", Json{{"ok", false}, {"error", "disk full"}});
    auto reply = p.call("set_demo_mode", Json{{"on", true}});
    EXPECT_EQ(reply, commands::Reply(std::unexpected(shell::changes_not_saved("disk full"))));
    EXPECT_FALSE(std::filesystem::exists(p.marker()));
    EXPECT_TRUE(p.w.spawned.empty());
  }
  {
    Preferences p;  // the configuration folder's place is taken by a file
    // The folder is replaced by a plain file of the same name, so the marker's path leads through
    // something that is no folder. The saves succeed, but the switch fails and no relaunch may
    // follow.
    std::filesystem::remove_all(p.home / "config");
    p.home.write("config", "not a folder");
    EXPECT_EQ(p.call("set_demo_mode", Json{{"on", true}}),
              commands::Reply(std::unexpected("Not a directory (os error 20)")));
    EXPECT_TRUE(p.w.spawned.empty());
  }
  {
    Preferences p;  // the relaunch fails after the switch
    p.w.spawn_failure = "no shell";
    EXPECT_EQ(p.call("set_demo_mode", Json{{"on", true}}),
              commands::Reply(std::unexpected("relaunch Velkin: no shell")));
    // The marker was written before the relaunch was tried and is not taken back, while the
    // application keeps running.
    EXPECT_EQ(testing_support::read_file(p.marker()), "1");
    EXPECT_FALSE(p.w.desktop.exit_status());
  }
  {
    Preferences p;  // no configuration folder at all
    // Calls the function directly, because the folders have to be passed in empty, while the
    // command works with those of the world.
    EXPECT_EQ(shell::set_demo_mode(p.w.desktop, true, vault::AppFolders{}),
              base::Status(base::fail("no app config dir")));
  }
}

TEST(AppIcon, TheFourVariantsAreEmbeddedPngsAndAnythingElseIsTheStandardIcon) {
  for (std::string_view variant : shell::kAppIconVariants) {
    SCOPED_TRACE(variant);
    auto png = shell::app_icon_png(variant);
    ASSERT_TRUE(png);
    // The PNG signature takes 8 bytes and the header chunk 25, together 33, so the bytes read
    // below are all inside the data.
    ASSERT_GT(png->size(), 33u);
    auto byte = [&](std::size_t i) { return static_cast<unsigned>((*png)[i]); };
    // Skips the first byte of the signature, which is not a letter; the three after it spell the
    // name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png->data()) + 1, 3), "PNG");
    // PNG stores its numbers with the highest byte first: the bytes 0, 0, 2, 0 give 2 << 8 = 512.
    EXPECT_EQ(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19), 512u);  // width
    EXPECT_EQ(byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23), 512u);  // height
    EXPECT_EQ(byte(24), 8u);                                                      // bits per channel
    EXPECT_EQ(byte(25), 6u);                                                      // RGBA
  }
  // Names have to match exactly: a capital letter or a trailing space already means no embedded
  // image.
  for (std::string_view other : {"default", "", "Paper", "paper "}) EXPECT_FALSE(shell::app_icon_png(other)) << other;

  shell::FakeDesktop desktop;
  shell::set_app_icon_variant(desktop, "paper");
  shell::set_app_icon_variant(desktop, "default");
  EXPECT_TRUE(desktop.requests().empty()) << "applied on the main loop, later";
  // Both requests run now in the order they were made: the embedded image, logged with its size in
  // bytes, then "none", because "default" has no image of its own.
  desktop.run_pending();
  EXPECT_EQ(
      desktop.requests(),
      (std::vector<std::string>{"app_icon " + std::to_string(shell::app_icon_png("paper")->size()), "app_icon none"}));
}

}  // namespace
