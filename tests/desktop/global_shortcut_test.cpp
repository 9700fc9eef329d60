// Global shortcuts of the desktop application: the keybinder form of the
// accelerators, and the application on an X server of the test's own (a key
// grab is server-wide, so a display shared with other tests' instances would
// hand the key to whichever grabbed it first), pressed with xdotool.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "desktop/keybinder_shortcuts.h"
#include "desktop_process.h"
#include "support/temp_dir.h"

// Named, so the unity build never mixes these helpers with another file's.
namespace {
namespace shortcut_app {

using namespace std::chrono_literals;

TEST(KeybinderText, AcceleratorsBecomeModifiersInBracketsAndTheKeysym) {
  struct Case {
    std::string_view accelerator;
    std::string_view keybinder;
  } cases[] = {
      {"Alt+Space", "<Alt>space"},
      {"Alt+C", "<Alt>c"},
      {"CmdOrCtrl+Shift+K", "<Ctrl><Shift>k"},
      {"Shift+Super+Alt+Control+F5", "<Ctrl><Alt><Shift><Super>F5"},
      {"Cmd+7", "<Super>7"},
      {"Alt+PageDown", "<Alt>Page_Down"},
      {"Ctrl+/", "<Ctrl>slash"},
      {"F12", "F12"},
  };
  for (const auto& c : cases) {
    auto accelerator = shell::parse_accelerator(c.accelerator);
    ASSERT_TRUE(accelerator) << c.accelerator;
    EXPECT_EQ(desktop::keybinder_text(*accelerator), c.keybinder) << c.accelerator;
  }
}

using Process = desktop_test::Child;
using desktop_test::first_line;
using desktop_test::have;
using desktop_test::read_file;
using desktop_test::run_capture;

class GlobalShortcutApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb") || !have("xdotool") || !have("dbus-daemon")) {
      GTEST_SKIP() << "Xvfb, xdotool or dbus-daemon missing";
    }
    std::vector<std::string> path{"PATH=/usr/bin:/bin"};
    xvfb_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, path,
        (home_ / "display").string(), (home_ / "xvfb.log").string());
    std::string number = first_line(home_ / "display");
    ASSERT_FALSE(number.empty()) << read_file(home_ / "xvfb.log");
    display_ = ":" + number;
    bus_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, path,
        (home_ / "bus").string(), "/dev/null");
    address_ = first_line(home_ / "bus");
    ASSERT_FALSE(address_.empty()) << "no session bus";

    std::filesystem::path vault = home_ / "Vault";
    home_.write("Vault/Welcome aboard.md", "---\nid: welcome\n---\n# Welcome aboard\n\nFirst note.\n");
    home_.write("config/com.velkin.app/corpus.json",
                R"({"version":1,"corpus":{"absPath":")" + vault.string() + R"("}})");
    app_ = std::make_unique<Process>(std::vector<std::string>{VELKIN_BIN}, app_env(home_.path(), address_),
                                     "/dev/null", (home_ / "err.log").string());
    ASSERT_GT(app_->pid(), 0);
    // The main page lists the vault once the application (and its setup,
    // the shortcuts included) is up.
    ASSERT_TRUE(wait_trace([](const base::Json& line) {
      return line.value("kind", "") == "call" && line.value("window", "") == "main" &&
             line.value("cmd", "") == "corpus_list";
    })) << story();
    // The first key xdotool sends switches the server's core keyboard to
    // xdotool's virtual device, and a shortcut pressed in that same moment
    // is sometimes not delivered to the grab. A harmless key first keeps
    // the tests about the shortcuts.
    xdotool("key shift");
    std::this_thread::sleep_for(300ms);
  }

  // The environment of an application instance living in `home`.
  std::vector<std::string> app_env(const std::filesystem::path& home, const std::string& bus) const {
    return {"HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + home.string(),
            "DISPLAY=" + display_,
            "DBUS_SESSION_BUS_ADDRESS=" + bus,
            "VELKIN_BRIDGE_TRACE=" + (home / "trace.jsonl").string(),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            // Without a desktop session the accessibility bridge waits for
            // a registry the test's bus starts on demand (25 s at times);
            // the tests have no use for it.
            "NO_AT_BRIDGE=1"};
  }

  std::string story() const {
    return "trace:\n" + read_file(home_ / "trace.jsonl") + "\nstandard error:\n" + read_file(home_ / "err.log") +
           "\nxdotool:\n" + read_file(home_ / "xdotool.log");
  }

  std::size_t count_trace(const std::function<bool(const base::Json&)>& match) const {
    std::size_t seen = 0;
    std::istringstream in(read_file(home_ / "trace.jsonl"));
    for (std::string line; std::getline(in, line);) {
      base::Json value = base::Json::parse(line, nullptr, false);
      if (!value.is_discarded() && match(value)) ++seen;
    }
    return seen;
  }

  bool wait_trace(const std::function<bool(const base::Json&)>& match, std::size_t count = 1) const {
    auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (count_trace(match) >= count) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::string xdotool(const std::string& args) const {
    return run_capture("DISPLAY=" + display_ + " xdotool " + args + " 2>>'" + (home_ / "xdotool.log").string() + "'");
  }
  bool shown(const std::string& title) const {
    return !xdotool("search --onlyvisible --name '^" + title + "$'").empty();
  }
  // Waits until the window of this title is shown (or hidden).
  bool wait_shown(const std::string& title, bool visible) const {
    for (int i = 0; i < 100; ++i) {
      if (shown(title) == visible) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  testing_support::TempDir home_;
  std::string display_;
  std::string address_;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> app_;
};

TEST_F(GlobalShortcutApp, AltCShowsTheCapturePanelAndAgainHidesIt) {
  auto capture_shown = [](const base::Json& line) {
    return line.value("kind", "") == "event" && line.value("window", "") == "capture" &&
           line.value("event", "") == "velkin:capture-show";
  };
  EXPECT_FALSE(shown("velkin capture"));
  xdotool("key alt+c");
  EXPECT_TRUE(wait_trace(capture_shown)) << story();
  EXPECT_TRUE(wait_shown("velkin capture", true)) << story();

  // The grab of the second press must not read as the panel losing focus:
  // that would hide it first and the toggle would show it again.
  xdotool("key alt+c");
  EXPECT_TRUE(wait_shown("velkin capture", false)) << story();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(shown("velkin capture"));
  EXPECT_EQ(count_trace(capture_shown), 1u) << story();

  // Every default shortcut was grabbed: the setup reported none unavailable.
  EXPECT_EQ(read_file(home_ / "err.log").find("global shortcut"), std::string::npos) << story();
}

TEST_F(GlobalShortcutApp, AltSpaceTogglesTheMainWindow) {
  // The main window opens shown. Whether it has the keyboard then depends on
  // where the pointer is, so the first press either hides it or gives it
  // the keyboard; from then on presses alternate, the grab of each press
  // notwithstanding.
  ASSERT_TRUE(wait_shown("velkin", true));
  xdotool("key alt+space");
  std::this_thread::sleep_for(500ms);
  if (!shown("velkin")) xdotool("key alt+space");
  ASSERT_TRUE(wait_shown("velkin", true)) << story();
  xdotool("key alt+space");
  EXPECT_TRUE(wait_shown("velkin", false)) << story();
  xdotool("key alt+space");
  EXPECT_TRUE(wait_shown("velkin", true)) << story();
  xdotool("key alt+space");
  EXPECT_TRUE(wait_shown("velkin", false)) << story();
}

TEST_F(GlobalShortcutApp, ASecondApplicationFindsTheCombinationsTaken) {
  // Another instance on the same display (with no bus, so it does not hand
  // itself over to the first) cannot grab what the first holds: each of
  // the five is reported and left unbound, and the first keeps them.
  std::filesystem::path other = home_ / "other";
  std::filesystem::create_directories(other);
  Process second({VELKIN_BIN}, app_env(other, "unix:path=" + (other / "no-bus").string()), "/dev/null",
                 (other / "err.log").string());
  ASSERT_GT(second.pid(), 0);
  auto reported = [&] {
    std::string err = read_file(other / "err.log");
    std::size_t count = 0;
    for (std::size_t at = 0; (at = err.find("unavailable (taken by another application)", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    return count;
  };
  for (int i = 0; i < 600 && reported() < 5; ++i) std::this_thread::sleep_for(100ms);
  std::string err = read_file(other / "err.log");
  EXPECT_EQ(reported(), 5u) << err;
  EXPECT_NE(err.find("velkin: global shortcut Alt+C unavailable (taken by another application) — rebind it in "
                     "Settings\n"),
            std::string::npos)
      << err;

  xdotool("key alt+c");
  EXPECT_TRUE(wait_trace([](const base::Json& line) {
    return line.value("kind", "") == "event" && line.value("event", "") == "velkin:capture-show";
  })) << story();
}

}  // namespace shortcut_app
}  // namespace
