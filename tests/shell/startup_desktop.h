/*
 * Lets start-up code run without a real windowing system by implementing shell::Desktop in memory.
 * Events and asset scope changes become text lines in a LineLog, while most window queries and
 * actions give a fixed answer or do nothing. The object also owns the StateRegistry that it hands
 * to start-up. A test runs start-up on it and then compares lines(), or blocks in wait_for() until
 * a watcher thread has written the expected line.
 */
#pragma once
// A desktop for the start-up tests: a fixed set of windows, and one log of
// what start-up asked of it ("asset <folder>", "event <window> <topic>
// <payload>"), which the tests' own seams may write into as well so that
// the order of everything is visible in one place. Thread-safe: watcher
// threads emit into it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "shell/desktop.h"
#include "store/root_watchers.h"
#include "support/line_log.h"

namespace shell_testing {

class StartupDesktop final : public shell::Desktop {
 public:
  explicit StartupDesktop(std::set<std::string, std::less<>> windows = {"main", "capture", "quick", "chat"})
      : windows_(std::move(windows)) {}
  // Watchers that start-up registered report into this object: they end first.
  ~StartupDesktop() override {
    // log_ is declared after states_ and so destroyed before it. Without this call, a watcher kept
    // in states_ could still write into a log that is gone. A registry without watchers is fine:
    // the lookup is then empty.
    if (auto watchers = states_.find<store::RootWatchers>()) watchers->stop_all();
  }

  void log(std::string line) { log_.add(std::move(line)); }
  std::vector<std::string> lines() const { return log_.lines(); }
  // Waits until `line` was logged.
  bool wait_for(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return log_.wait_for_line(line, limit);
  }

  commands::StateRegistry& states() override { return states_; }
  // The tests pass their folders to open_startup_roots as an argument; code that asks the desktop
  // instead gets this error.
  base::Result<std::filesystem::path> config_dir() override { return base::fail("no config dir in tests"); }
  // Logs without looking at windows_, so a line for a window that does not exist shows that the
  // sender did not ask window_exists() first. A null payload is written as the word null.
  void emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) override {
    log("event " + std::string(window) + " " + std::string(event) + " " + payload.dump());
  }
  // A broadcast becomes one line with `*` as its window, not one line for each label.
  void emit_all(std::string_view event, const base::OrderedJson& payload) override { emit_to("*", event, payload); }
  base::Status send_to_channel(const base::OrderedJson&, const base::OrderedJson&) override { return {}; }

  bool window_exists(std::string_view label) override { return windows_.contains(label); }
  std::optional<bool> is_visible(std::string_view) override { return false; }
  std::optional<bool> is_focused(std::string_view) override { return false; }
  void show(std::string_view) override {}
  void hide(std::string_view) override {}
  void unminimize(std::string_view) override {}
  void set_focus(std::string_view) override {}
  void center(std::string_view) override {}
  bool move_to(std::string_view, std::int32_t, std::int32_t) override { return false; }
  std::optional<shell::PhysicalSize> outer_size(std::string_view) override { return std::nullopt; }
  void start_dragging(std::string_view) override {}
  std::optional<bool> is_maximized(std::string_view) override { return false; }
  std::optional<bool> is_minimized(std::string_view) override { return false; }
  void set_maximized(std::string_view, bool) override {}
  std::optional<std::string> title(std::string_view) override { return std::nullopt; }
  base::Status write_clipboard_text(std::string_view) override { return {}; }
  base::Status write_clipboard_html(std::string_view, std::optional<std::string_view>) override { return {}; }
  std::optional<shell::PointerPosition> pointer_position() override { return std::nullopt; }
  std::vector<shell::Monitor> monitors() override { return {}; }
  std::optional<std::string> focused_window() override { return std::nullopt; }
  void hide_application() override {}
  std::optional<std::filesystem::path> choose_folder(std::string_view, const std::filesystem::path&) override {
    return std::nullopt;
  }
  void show_message(std::string_view, std::string_view) override {}
  // The path is logged as it was passed in, so a test sees whether start-up really resolved it.
  void allow_asset_root(const std::filesystem::path& canonical_root) override {
    log("asset " + canonical_root.string());
  }
  void forbid_asset_root(const std::filesystem::path& canonical_root) override {
    log("forbid " + canonical_root.string());
  }
  // Runs the task at once on the calling thread, so its effects are in the log before this
  // returns. A task posted from a watcher thread therefore runs on that thread.
  void run_on_main(std::function<void()> task) override { task(); }
  void exit(int) override {}

 private:
  // The transparent comparator lets window_exists() look up a string_view without building a
  // string.
  std::set<std::string, std::less<>> windows_;
  commands::StateRegistry states_;
  testing_support::LineLog log_;
};

}  // namespace shell_testing
