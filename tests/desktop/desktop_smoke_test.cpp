// The desktop application as a whole (desktop_app.h): its windows and
// pages, second launches and links, quitting, the tray and menus, drops.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "desktop_app.h"
#include "desktop_process.h"
#include "support/temp_dir.h"
#include "x_drag.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

using desktop_test::Child;
using desktop_test::have;
using desktop_test::read_file;
using desktop_test::run_capture;

class DesktopSmoke : public desktop_test::DesktopApp {};

TEST_F(DesktopSmoke, FourWindowsAPageListsTheVaultAndHearsOfOutsideChanges) {
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_GT(app.pid(), 0);

  // The main page lists the vault through the bridge when it loads.
  ASSERT_TRUE(wait_trace(listing_from_main())) << story();
  bool listed_welcome = false;
  for (const auto& line : trace()) {
    if (listing_from_main()(line)) listed_welcome = line.dump().find("Welcome aboard") != std::string::npos;
  }
  EXPECT_TRUE(listed_welcome);
  // (A page's call of the shell's own operations, admitted by the permission
  // tables and answered by the desktop, is the front end's end-to-end test.)

  // Four windows with their sizes; only main is shown.
  std::map<std::string, base::Json> windows;
  for (const auto& line : trace()) {
    if (line.value("kind", "") != "window") continue;
    base::Json detail = base::Json::parse(line.value("detail", ""), nullptr, false);
    windows[detail.value("label", "")] = detail;
  }
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows["main"]["width"], 980);
  EXPECT_EQ(windows["capture"]["height"], 280);
  EXPECT_EQ(windows["quick"]["width"], 460);
  EXPECT_EQ(windows["chat"]["height"], 680);
  // Only this instance's windows.
  std::string shown = run_capture("DISPLAY=" + display_ + " xdotool search --onlyvisible --pid " +
                                  std::to_string(app.pid()) + " --name '^velkin' getwindowname %@");
  EXPECT_NE(shown.find("velkin\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("velkin capture"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("velkin quick note"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("velkin chat"), std::string::npos) << shown;

  // A note written on disk reaches the page as velkin:corpus-changed, and
  // the page lists again.
  std::this_thread::sleep_for(500ms);
  home_.write("Vault/From outside.md", "# From outside\n\nWritten by another program.\n");
  EXPECT_TRUE(wait_trace(event_to("main", "velkin:corpus-changed"))) << story();
  EXPECT_TRUE(wait_trace(listing_from_main(), 2)) << story();

  // A screenshot of the main window, kept as an artifact of the run.
  if (have("import")) {
    std::filesystem::path artifacts = std::filesystem::path(VELKIN_BINARY_DIR) / "artifacts";
    std::filesystem::create_directories(artifacts);
    std::system(("DISPLAY=" + display_ + " import -window root " + (artifacts / "desktop-main.png").string() +
                 " >/dev/null 2>&1")
                    .c_str());
  }
}

TEST_F(DesktopSmoke, ASecondLaunchReopensTheFirstInstance) {
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_TRUE(wait_trace(page_loaded("main"))) << story();

  Child second({VELKIN_BIN}, env(), {}, err_file());
  EXPECT_EQ(second.wait_for(30s), 0);
  EXPECT_TRUE(wait_trace(event_to("main", "velkin:open-request"))) << story();
  EXPECT_EQ(::kill(app.pid(), 0), 0) << "the first instance should still run";
}

TEST_F(DesktopSmoke, TerminationSavesEveryWindowFirstThenExitsCleanly) {
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_GT(app.pid(), 0);
  const std::vector<std::string> windows{"main", "quick", "capture", "chat"};
  // Every page loads at start-up, hidden ones too.
  for (const auto& window : windows) ASSERT_TRUE(wait_trace(page_loaded(window))) << window << "\n" << story();

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait_for(30s), 0) << story();

  // Each window was asked to save and answered, in that order, before the
  // process ended. The answer is looked for as it reached the bridge: the
  // last one ends the process, which may come before its reply is traced.
  std::vector<base::Json> lines = trace();
  for (const auto& window : windows) {
    SCOPED_TRACE(window);
    auto asked = std::find_if(lines.begin(), lines.end(), event_to(window, "velkin:flush-before-quit"));
    ASSERT_NE(asked, lines.end()) << story();
    EXPECT_EQ((*asked)["payload"], base::Json::parse(R"({"attemptId":1})"));
    auto answered = std::find_if(asked, lines.end(), [&](const base::Json& line) {
      return line.value("kind", "") == "received" && line.value("window", "") == window &&
             line.value("cmd", "") == "quit_flush_done";
    });
    ASSERT_NE(answered, lines.end()) << story();
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), event_to("main", "velkin:quit-flush-failed")), 0);
}

// The tray icon and the application menu, reached the way the session
// reaches them: the indicator's menu and the application's actions over the
// private bus, the accelerators as keystrokes. The test moves the pointer
// and the keyboard focus, so it needs the display of its own.
// Without a window manager the keyboard follows the pointer until a window
// is focused explicitly, so the pointer is kept over "main" for keys and off
// it when the tray focuses it.
TEST_F(DesktopSmoke, TrayAndApplicationMenuItemsActOnTheWindows) {
  if (!have("gdbus") || !xvfb_) GTEST_SKIP() << "gdbus or Xvfb missing";
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_TRUE(wait_trace(page_loaded("main"))) << story();
  const std::string x = "DISPLAY=" + display_ + " ";
  const std::string bus = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' gdbus call --session --dest com.velkin.app ";
  auto main_shown = [&] { return !run_capture(x + "xdotool search --onlyvisible --name '^velkin$'").empty(); };
  auto eventually = [](const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(100ms);
    return done();
  };

  // The indicator with its two items, and the menu bar with the saving items
  // in place of the predefined Quit and Close Window.
  std::string tray = run_capture(bus + "--object-path /org/ayatana/NotificationItem/velkin/Menu "
                                       "--method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'");
  const std::regex open_pattern(R"(\((\d+), \{[^{}]*'label': <'Open velkin'>)");
  std::smatch open_item;
  ASSERT_TRUE(std::regex_search(tray, open_item, open_pattern)) << tray;
  EXPECT_NE(tray.find("'Quit velkin'"), std::string::npos) << tray;
  std::string menu = run_capture(bus + "--object-path /com/velkin/app/menus/menubar --method org.gtk.Menus.Start "
                                       "'[0, 1, 2, 3]'");
  for (const char* item : {"'app.quit-app'.*'<Primary>q'|'<Primary>q'.*'app.quit-app'",
                           "'app.close-tab'.*'<Primary>w'|'<Primary>w'.*'app.close-tab'", "'app.close-window'"}) {
    bool found = false;
    const std::regex dictionary(R"(\{[^{}]*\})");
    for (std::sregex_iterator it(menu.begin(), menu.end(), dictionary), end; it != end; ++it) {
      found = found || std::regex_search(it->str(), std::regex(item));
    }
    EXPECT_TRUE(found) << item << "\n" << menu;
  }
  EXPECT_EQ(menu.find("native-quit"), std::string::npos) << menu;

  // Ctrl+W in the main window closes its tab: every window hears it, the
  // window stays.
  std::string window = run_capture(x + "xdotool search --onlyvisible --name '^velkin$'");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  run_capture(x + "xdotool windowmove " + window + " 300 200 mousemove 400 300 sleep 0.3 key ctrl+w");
  for (const char* label : {"main", "chat", "capture", "quick"}) {
    EXPECT_TRUE(wait_trace(event_to(label, "velkin:close-tab"))) << label << "\n" << story();
  }
  EXPECT_TRUE(main_shown());

  // Close Window hides the focused main window; the tray's "Open velkin"
  // brings it back.
  run_capture(bus + "--object-path /com/velkin/app --method org.gtk.Actions.Activate close-window '[]' '{}'");
  EXPECT_TRUE(eventually([&] { return !main_shown(); })) << story();
  run_capture(x + "xdotool mousemove 10 10 sleep 0.3");
  run_capture(bus + "--object-path /org/ayatana/NotificationItem/velkin/Menu "
                    "--method com.canonical.dbusmenu.Event -- " + open_item[1].str() + " clicked '<0>' 0");
  EXPECT_TRUE(eventually(main_shown)) << story();

  // Ctrl+Q quits.
  run_capture(x + "xdotool key ctrl+q");
  EXPECT_EQ(app.wait_for(30s), 0) << story();
}

TEST_F(DesktopSmoke, ALinkGivenToASecondLaunchReachesTheFirstInstance) {
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_TRUE(wait_trace(page_loaded("main"))) << story();

  const std::string link = "velkin://open?id=welcome&kind=note";
  Child second({VELKIN_BIN, link}, env(), {}, err_file());
  EXPECT_EQ(second.wait_for(30s), 0);
  EXPECT_TRUE(wait_trace([&](const base::Json& line) {
    return line.value("kind", "") == "deep-link" && line.value("detail", "") == link;
  })) << story();
  EXPECT_TRUE(wait_trace(event_to("main", "velkin:open-request"))) << story();
  // The main page takes the request the link left.
  ASSERT_TRUE(wait_trace(took_open_request("welcome"))) << story();
  for (const auto& line : trace()) {
    if (took_open_request("welcome")(line)) {
      EXPECT_EQ(line["reply"], base::Json::parse(R"({"id":"welcome","kind":"note"})"));
    }
  }
  EXPECT_EQ(::kill(app.pid(), 0), 0) << "the first instance should still run";
}

TEST_F(DesktopSmoke, AFirstLaunchActsOnItsOwnLink) {
  Child app({VELKIN_BIN, "velkin://open?id=Welcome%20aboard.md&kind=note"}, env(), {}, err_file());
  EXPECT_TRUE(wait_trace(event_to("main", "velkin:open-request"))) << story();
  // Acting on it during the setup held nothing up: the page comes up and
  // takes it.
  EXPECT_TRUE(wait_trace(took_open_request("Welcome aboard.md"))) << story();
  EXPECT_FALSE(std::filesystem::exists(vault_ / ".velkin/workspace-open.json"));
}

// The whole road of `velkin open ID`: the headless verb writes the request
// and hands the item's link to the desktop, which starts velkin with it
// (the installed entry claims velkin:// links); that launch hands the link
// to the running instance.
TEST_F(DesktopSmoke, TheHeadlessOpenVerbSurfacesTheItemInTheRunningApp) {
  if (!have("gio")) GTEST_SKIP() << "gio missing";
  std::string script = std::string(VELKIN_SOURCE_DIR) + "/scripts/install-desktop-entry";
  ASSERT_EQ(std::system(("XDG_DATA_HOME='" + (home_ / "data").string() + "' XDG_CONFIG_HOME='" +
                         (home_ / "config").string() + "' '" + script + "' '" + VELKIN_BIN + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_TRUE(wait_trace(page_loaded("main"))) << story();

  Child open({VELKIN_BIN, "open", "welcome"}, env(), (home_ / "open.json").string(), err_file());
  ASSERT_EQ(open.wait_for(30s), 0) << story();
  base::Json reply = base::Json::parse(read_file(home_ / "open.json"), nullptr, false);
  EXPECT_EQ(reply.value("deepLink", ""), "velkin://open?id=welcome&kind=note") << read_file(home_ / "open.json");
  EXPECT_TRUE(wait_trace([](const base::Json& line) {
    return line.value("kind", "") == "deep-link" && line.value("detail", "") == "velkin://open?id=welcome&kind=note";
  })) << story();
  EXPECT_TRUE(wait_trace(event_to("main", "velkin:open-request"))) << story();
  // The main page takes the request and has the item.
  EXPECT_TRUE(wait_trace(took_open_request("welcome"))) << story();
}

// The application on a display of the test's own, where the test drags
// from a window of its own onto the application's.
class DesktopDrop : public DesktopSmoke {
 protected:
  void SetUp() override {
    process_display_ = desktop_test::private_display();
    if (process_display_.empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    DesktopSmoke::SetUp();
  }
};

TEST_F(DesktopDrop, FilesDroppedOnTheMainWindowAreGrantedAndAnnouncedToThePages) {
  Child app({VELKIN_BIN}, env(), {}, err_file());
  ASSERT_TRUE(wait_trace(page_loaded("main"))) << story();

  std::filesystem::path dropped = home_.write("Desktop/dropped note.md", "# Dropped\n");
  // To the right of the main window (980 wide at the left edge).
  desktop_test::DragSource source({"text/uri-list"}, 1050, 20);
  source.offer = [&](GtkSelectionData* data) {
    std::string uri = "file://" + dropped.string();
    uri.replace(uri.find(' '), 1, "%20");
    gchar* uris[] = {uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  // Without a window manager the keyboard focus follows the pointer, and
  // the main window hides once it loses the focus. Reopening the
  // application shows it again with the focus of its own, which stays
  // while the pointer goes to the source.
  auto [sx, sy] = source.at(60, 60);
  run_capture("DISPLAY=" + display_ + " xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy));
  Child reopen({VELKIN_BIN}, env(), {}, err_file());
  EXPECT_EQ(reopen.wait_for(30s), 0);
  ASSERT_TRUE(wait_trace(event_to("main", "velkin:open-request"))) << story();
  std::map<std::string, int> g;
  for (int i = 0; i < 100 && g["WIDTH"] == 0; ++i) {
    desktop_test::pump_for(100ms);
    std::istringstream lines(run_capture("DISPLAY=" + display_ +
                                         " xdotool search --onlyvisible --name '^velkin$' getwindowgeometry --shell"));
    for (std::string line; std::getline(lines, line);) {
      if (auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
  }
  ASSERT_GT(g["WIDTH"], 0) << "the main window is not shown again\n" << story();

  desktop_test::drag_to(source, g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] / 2);
  desktop_test::pump_for(1s);
  ASSERT_TRUE(wait_trace(event_to("main", "velkin:native-drop-authorized"), 1, 10s)) << story();
  for (const auto& line : trace()) {
    if (!event_to("main", "velkin:native-drop-authorized")(line)) continue;
    EXPECT_EQ(line["payload"]["paths"], base::Json::array({std::filesystem::canonical(dropped).string()}));
  }
  EXPECT_TRUE(wait_trace(event_to("chat", "velkin:native-drag"))) << "every window hears of the drag";
}

}  // namespace

namespace {

TEST(DesktopEntry, TheLauncherFindsTheProgramAndItsIcon) {
  testing_support::TempDir data;
  testing_support::TempDir config;
  std::string script = std::string(VELKIN_SOURCE_DIR) + "/scripts/install-desktop-entry";
  ASSERT_EQ(std::system(("XDG_DATA_HOME='" + data.path().string() + "' XDG_CONFIG_HOME='" + config.path().string() +
                         "' '" + script + "' '" + VELKIN_BIN + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string entry = read_file(data / "applications/com.velkin.app.desktop");
  EXPECT_NE(entry.find("Exec=\"" + std::filesystem::canonical(VELKIN_BIN).string() + "\" %u\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/velkin;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=com.velkin.app\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(data / "icons/hicolor/128x128/apps/com.velkin.app.png"));
  if (have("gio")) {
    EXPECT_NE(read_file(config / "mimeapps.list").find("x-scheme-handler/velkin=com.velkin.app.desktop"),
              std::string::npos);
  }
}

}  // namespace
