// The running application's windows as the X server sees them, and quitting
// while they are still coming up (desktop_app.h starts the application).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "desktop_app.h"
#include "desktop_process.h"
#include "x_window_manager.h"

// Named, so the unity build never mixes these helpers with another file's.
namespace desktop_windows_test {

using namespace std::chrono_literals;
using desktop_test::Child;
using desktop_test::have;
using desktop_test::run_capture;

class DesktopWindows : public desktop_test::DesktopApp {
 protected:
  std::string x(const std::string& command) const { return run_capture("DISPLAY=" + display_ + " " + command); }
  // The id of this application's visible window with this title; empty
  // while there is none.
  std::string visible_window(const std::string& title, pid_t pid) const {
    std::string found = x("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$'");
    return found.substr(0, found.find('\n'));
  }
};

// A quit signal at any moment after start: every page that has loaded is
// asked to save and answers, a page still loading has nothing to save, and
// the process ends with status 0 without reporting a failed save.
TEST_F(DesktopWindows, AQuitSignalSoonAfterStartSavesAndEnds) {
  for (auto delay : {500ms, 2000ms, 5000ms}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms");
    std::filesystem::remove(home_ / "trace.jsonl");
    auto started = std::chrono::steady_clock::now();
    Child app({VELKIN_BIN}, env(), {}, err_file());
    ASSERT_GT(app.pid(), 0);
    // The application runs once it has opened its trace, right before it
    // watches for the signal; loading the program before that can take a
    // while on a busy machine, and a signal then ends it like any program.
    for (int i = 0; i < 3000 && !std::filesystem::exists(home_ / "trace.jsonl"); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_until(std::max(started + delay, std::chrono::steady_clock::now() + 100ms));
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait_for(60s), 0) << story();

    std::vector<base::Json> lines = trace();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), event_to("main", "velkin:quit-flush-failed")), 0) << story();
    for (const std::string window : {"main", "quick", "capture", "chat"}) {
      auto asked = std::find_if(lines.begin(), lines.end(), event_to(window, "velkin:flush-before-quit"));
      if (asked == lines.end()) continue;
      // A page is asked only once it has loaded, and then it answers.
      EXPECT_NE(std::find_if(lines.begin(), asked, page_loaded(window)), asked) << window << "\n" << story();
      EXPECT_NE(std::find_if(asked, lines.end(),
                             [&](const base::Json& line) {
                               return line.value("kind", "") == "received" && line.value("window", "") == window &&
                                      line.value("cmd", "") == "quit_flush_done";
                             }),
                lines.end())
          << window << "\n" << story();
    }
  }
}

// The capture panel, summoned with its shortcut: 640 by 280 whatever its
// page holds, neither resizable nor framed, above other windows and out of
// the task bar; see-through (a visual with alpha) only where a compositor
// runs, else an opaque panel of the same size. The test claims the
// compositor's selection itself, as a compositing manager does.
TEST_F(DesktopWindows, TheCapturePanelHasItsSizeAndFlags) {
  if (!xvfb_) GTEST_SKIP() << "Xvfb missing";
  for (bool composited : {false, true}) {
    SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
    std::unique_ptr<desktop_test::CompositorSelection> compositor;
    if (composited) {
      compositor = std::make_unique<desktop_test::CompositorSelection>(display_);
      ASSERT_TRUE(compositor->held());
    }
    Child app({VELKIN_BIN}, env(), {}, err_file());
    ASSERT_TRUE(wait_trace(page_loaded("capture"))) << story();
    ASSERT_TRUE(wait_trace(page_loaded("main"))) << story();
    // The first key xdotool sends switches the server's keyboard to its
    // own device; a shortcut pressed in that moment may miss the grab.
    x("xdotool key shift");
    std::this_thread::sleep_for(300ms);
    std::string panel;
    for (int i = 0; i < 3 && panel.empty(); ++i) {
      x("xdotool key alt+c");
      for (int j = 0; j < 50 && panel.empty(); ++j) {
        std::this_thread::sleep_for(100ms);
        panel = visible_window("velkin capture", app.pid());
      }
    }
    ASSERT_FALSE(panel.empty()) << story();

    std::map<std::string, std::string> info;
    std::istringstream lines(x("xwininfo -id " + panel));
    for (std::string line; std::getline(lines, line);) {
      if (auto colon = line.find(": "); colon != std::string::npos) {
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        info[key] = line.substr(colon + 2);
      }
    }
    EXPECT_EQ(info["Width"], "640");
    EXPECT_EQ(info["Height"], "280");
    EXPECT_EQ(info["Depth"], composited ? "32" : "24");

    std::string properties = x("xprop -id " + panel);
    EXPECT_NE(properties.find("program specified minimum size: 640 by 280"), std::string::npos) << properties;
    EXPECT_NE(properties.find("program specified maximum size: 640 by 280"), std::string::npos) << properties;
    // No frame (the Motif hints' decorations are 0) and no shadow of GTK's
    // own (a client-side frame would announce its extents).
    EXPECT_NE(properties.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << properties;
    EXPECT_EQ(properties.find("_GTK_FRAME_EXTENTS"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;

    app.stop();
  }
}

}  // namespace desktop_windows_test
