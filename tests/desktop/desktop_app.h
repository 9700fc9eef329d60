#pragma once
// The desktop application started for real on an X display of the test's
// own (Xvfb) and a private session bus, with the bridge trace on: what the
// pages called and which events reached them is read back from the trace.
// Skipped with neither Xvfb nor a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "desktop_process.h"
#include "support/temp_dir.h"

namespace desktop_test {

using namespace std::chrono_literals;

class DesktopApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("dbus-daemon") || !have("xdotool")) GTEST_SKIP() << "dbus-daemon or xdotool missing";
    // An X display of the test's own where Xvfb is installed: tests running
    // beside it would otherwise see (and blur) each other's windows, and an
    // X query of a window that another test's application just destroyed
    // fails. Else the session's display.
    if (!process_display_.empty()) {
      display_ = process_display_;
    } else if (have("Xvfb")) {
      xvfb_ = std::make_unique<Child>(
          std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
          std::vector<std::string>{"PATH=/usr/bin:/bin"}, (home_ / "display").string());
      for (int i = 0; i < 1500 && display_.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        std::string text = read_file(home_ / "display");
        if (auto end = text.find('\n'); end != std::string::npos) display_ = ":" + text.substr(0, end);
      }
      ASSERT_FALSE(display_.empty()) << "no X display of the test's own";
    } else if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
      display_ = display;
    } else {
      GTEST_SKIP() << "no X display";
    }
    // A session bus of the test's own, so parallel tests never find each
    // other's instance.
    bus_ = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                            "--print-address=1"},
                                   std::vector<std::string>{"PATH=/usr/bin:/bin"}, (home_ / "bus").string());
    for (int i = 0; i < 1500 && address_.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
      std::string text = read_file(home_ / "bus");
      if (auto end = text.find('\n'); end != std::string::npos) address_ = text.substr(0, end);
    }
    ASSERT_FALSE(address_.empty()) << "no session bus";
    vault_ = home_ / "Vault";
    home_.write("Vault/Welcome aboard.md", "---\nid: welcome\n---\n# Welcome aboard\n\nFirst note.\n");
    home_.write("config/com.velkin.app/corpus.json",
                R"({"version":1,"corpus":{"absPath":")" + vault_.string() + R"("}})");
  }

  std::vector<std::string> env() const {
    std::vector<std::string> env{"HOME=" + home_.path().string(),
                                 "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "XDG_DATA_HOME=" + (home_ / "data").string(),
                                 "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                 "XDG_RUNTIME_DIR=" + home_.path().string(),
                                 "DISPLAY=" + display_,
                                 "DBUS_SESSION_BUS_ADDRESS=" + address_,
                                 "VELKIN_BRIDGE_TRACE=" + (home_ / "trace.jsonl").string(),
                                 "PATH=/usr/bin:/bin",
                                 "LANG=C.UTF-8"};
    if (const char* xauth = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + xauth);
    return env;
  }

  // What the test shows when a wait fails: the trace and velkin's own lines.
  std::string story() const {
    return "trace:\n" + read_file(home_ / "trace.jsonl") + "\nstandard error:\n" + read_file(home_ / "err.log");
  }
  std::string err_file() const { return (home_ / "err.log").string(); }

  std::vector<base::Json> trace() const {
    std::vector<base::Json> lines;
    std::istringstream in(read_file(home_ / "trace.jsonl"));
    for (std::string line; std::getline(in, line);) {
      base::Json value = base::Json::parse(line, nullptr, false);
      if (!value.is_discarded()) lines.push_back(std::move(value));
    }
    return lines;
  }

  // Waits until `count` trace lines satisfy `match`.
  bool wait_trace(const std::function<bool(const base::Json&)>& match, std::size_t count = 1,
                  std::chrono::seconds limit = 60s) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::size_t seen = 0;
      for (const auto& line : trace()) seen += match(line) ? 1 : 0;
      if (seen >= count) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The page of `window` has finished loading.
  static std::function<bool(const base::Json&)> page_loaded(std::string window) {
    return [window](const base::Json& line) {
      return line.value("kind", "") == "page" && line.value("window", "") == window;
    };
  }
  // The main window took the open request for the item `id`.
  static std::function<bool(const base::Json&)> took_open_request(std::string id) {
    return [id](const base::Json& line) {
      return line.value("kind", "") == "call" && line.value("window", "") == "main" &&
             line.value("cmd", "") == "workspace_take_open_request" && line.value("ok", false) &&
             line["reply"].is_object() && line["reply"].value("id", "") == id;
    };
  }
  static std::function<bool(const base::Json&)> listing_from_main() {
    return [](const base::Json& line) {
      return line.value("kind", "") == "call" && line.value("window", "") == "main" &&
             line.value("cmd", "") == "corpus_list" && line.value("ok", false);
    };
  }
  static std::function<bool(const base::Json&)> event_to(std::string window, std::string event) {
    return [window, event](const base::Json& line) {
      return line.value("kind", "") == "event" && line.value("window", "") == window &&
             line.value("event", "") == event;
    };
  }

  testing_support::TempDir home_;
  std::filesystem::path vault_;
  std::string display_;
  std::string address_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> xvfb_;  // declared after the bus: ends first
  // Set before SetUp by a test whose own GTK windows share the display.
  std::string process_display_;
};

}  // namespace desktop_test
