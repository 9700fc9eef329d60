#pragma once
// A fake desktop with the four application windows (hidden), the shell's
// state objects on a clock that stands still, and the quick panel's delayed
// blur checks held until the test runs them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "shell/fake_desktop.h"
#include "shell/shell_states.h"

namespace shell_test {

using Requests = std::vector<std::string>;

struct WindowWorld {
  base::FakeClock clock;
  shell::FakeDesktop desktop;
  commands::StateRegistry& states = desktop.states();
  std::vector<std::function<void()>> blur_checks;

  WindowWorld() {
    shell::ShellStateOptions options;
    options.clock = &clock;
    options.start_thread = [this](std::function<void()> task) { blur_checks.push_back(std::move(task)); };
    EXPECT_TRUE(shell::register_shell_states(states, options));
    desktop.add_app_windows();
  }
  WindowWorld(const WindowWorld&) = delete;
  WindowWorld& operator=(const WindowWorld&) = delete;

  template <class T>
  T& state() {
    return *states.find<T>();
  }

  // Makes the window visible, with focus when `focused`, without recording.
  void showing(std::string_view label, bool focused = false) {
    desktop.add_window(label).visible = true;
    if (focused) desktop.set_focused(std::string(label));
  }

  // The requests made since the last call.
  Requests take() {
    Requests requests = desktop.requests();
    desktop.clear_requests();
    return requests;
  }

  // Runs the blur checks started so far (each sleeps on the fake clock).
  void run_blur_checks() {
    auto checks = std::move(blur_checks);
    blur_checks.clear();
    for (auto& check : checks) check();
  }
};

struct WindowFixture : ::testing::Test, WindowWorld {};

}  // namespace shell_test
