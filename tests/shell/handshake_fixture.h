#pragma once
// A fake desktop with the shell's state objects, the save handshake's
// commands behind a dispatcher, stand-in pages that answer the save request
// as each test scripts them, a clock that stands still, and a relaunch that
// records the shell it would start instead of starting it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "commands/dispatcher.h"
#include "shell/fake_desktop.h"
#include "shell/quit_flush.h"
#include "shell/relaunch.h"
#include "shell/save_handshake.h"
#include "shell/shell_states.h"

namespace shell_test {

using namespace std::chrono_literals;

struct HandshakeWorld {
  // What a page does with the save request: answer with these arguments
  // (attemptId is added), or nothing at all.
  using Answer = std::optional<base::OrderedJson>;

  base::FakeClock clock;
  shell::FakeDesktop desktop;
  commands::CommandTable table;
  commands::Dispatcher dispatcher{desktop, table};

  std::mutex mutex;
  std::map<std::string, Answer> pages;  // by window; unlisted windows stay silent
  std::vector<std::vector<std::string>> spawned;
  std::optional<std::string> spawn_failure;

  explicit HandshakeWorld(std::optional<std::filesystem::path> config = std::nullopt) : desktop(std::move(config)) {
    EXPECT_TRUE(shell::register_shell_states(desktop.states()));
    shell::register_save_handshake_commands(table, desktop);
    desktop.states().add(std::make_shared<shell::RelaunchProcess>(shell::RelaunchProcess{
        .executable = [] { return base::Result<std::filesystem::path>("/opt/velkin/velkin"); },
        .arguments = [] { return std::vector<std::string>{"/opt/velkin/velkin"}; },
        .pid = [] { return std::int64_t{4242}; },
        .spawn = [this](const std::vector<std::string>& argv) -> base::Status {
          std::lock_guard lock(mutex);
          if (spawn_failure) return base::fail(*spawn_failure);
          spawned.push_back(argv);
          return {};
        },
    }));
    desktop.on_emit([this](std::string_view window, std::string_view event, const base::OrderedJson& payload) {
      if (event != shell::kFlushBeforeQuitEvent) return;
      Answer answer;
      {
        std::lock_guard lock(mutex);
        auto page = pages.find(std::string(window));
        if (page != pages.end()) answer = page->second;
      }
      if (!answer) return;
      base::OrderedJson args = *answer;
      args["attemptId"] = payload["attemptId"];
      EXPECT_TRUE(done(std::string(window), args));
    });
  }

  // Every app window exists and answers that it saved.
  void all_pages_save() {
    desktop.add_app_windows();
    std::lock_guard lock(mutex);
    for (const char* label : {"main", "quick", "capture", "chat"}) pages[label] = base::OrderedJson{{"ok", true}};
  }
  void page(const std::string& window, Answer answer) {
    std::lock_guard lock(mutex);
    pages[window] = std::move(answer);
  }

  // quit_flush_done as `window`'s page calls it.
  commands::Reply done(const std::string& window, const base::OrderedJson& args) {
    return dispatcher.dispatch_and_wait("quit_flush_done", commands::Args(args), window);
  }
  commands::Reply done(const std::string& window, std::uint64_t attempt, bool ok = true) {
    return done(window, base::OrderedJson{{"attemptId", attempt}, {"ok", ok}});
  }

  shell::HandshakeTiming timing() { return {&clock, shell::kSaveHandshakeLimit}; }
  shell::QuitFlush::Attempt record() { return desktop.states().find<shell::QuitFlush>()->snapshot(); }

  std::vector<std::string> flush_requests() {
    std::vector<std::string> asked;
    for (const auto& m : desktop.messages()) {
      if (m.topic == shell::kFlushBeforeQuitEvent) asked.push_back(m.target);
    }
    return asked;
  }
  // Waits (in real time) until `count` save requests went out.
  bool wait_for_requests(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (flush_requests().size() >= count) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  // The payloads of velkin:quit-flush-failed sent to main.
  std::vector<std::string> failures_shown() {
    std::vector<std::string> shown;
    for (const auto& m : desktop.messages()) {
      if (m.topic == shell::kQuitFlushFailedEvent && m.target == "main") shown.push_back(m.payload.get<std::string>());
    }
    return shown;
  }
  bool main_brought_forward() {
    auto requests = desktop.requests();
    return std::find(requests.begin(), requests.end(), "show main") != requests.end() &&
           std::find(requests.begin(), requests.end(), "focus main") != requests.end();
  }
};

}  // namespace shell_test
