#pragma once
// The quick-note panel ("quick"): a small window summoned over whatever
// application the user is in, which on dismissal hands the keyboard back to
// where it came from. When it opens it remembers its way back (QuickReturn)
// and hides the main and chat windows if they would otherwise come forward
// with it; when it hides it restores them and returns focus, either to the
// application window that had it or, by hiding the application, to the other
// application.
//
// A blur hides the panel at once but restores the windows only after
// kBlurSettle, on a short-lived thread: a blur is often the first half of a
// re-toggle, and every opening and hiding of the panel bumps
// QuickReturn's generation, so a delayed check that finds it changed does
// nothing.
//
// Everything runs on the main event-loop thread except that delayed check.
// A missing quick window makes every operation a no-op.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "commands/state_registry.h"
#include "shell/desktop.h"

namespace shell::quick_window {

inline constexpr std::chrono::milliseconds kBlurSettle{150};

// Whether the panel has been placed on the pointer's screen in this process
// run: it is placed at its first showing only, and afterwards stays wherever
// the user moved it. Never reset.
class QuickPlaced {
 public:
  bool placed() const;
  // Runs `place` and marks the panel placed unless it already was; the
  // lock is held while `place` runs, so two first showings cannot both
  // place it.
  void place_once(const std::function<void()>& place);

 private:
  mutable std::mutex mutex_;
  bool placed_ = false;
};

// Where the quick panel hands control back, and which windows it hid when
// it opened. Also carries the clock the delayed blur check sleeps on and
// the way that check's thread is started, so tests drive both.
class QuickReturn {
 public:
  struct Record {
    // The application window that had the keyboard when the panel opened:
    // "main" or "chat", else none.
    std::optional<std::string> target = std::nullopt;
    bool refocus = false;
    bool reshow_main = false;
    bool reshow_chat = false;
    // Bumped by every opening and hiding; only grows.
    std::uint64_t generation = 0;
    bool operator==(const Record&) const = default;
  };
  // Starts `task` on a thread of its own and returns at once.
  using ThreadStarter = std::function<void(std::function<void()> task)>;

  // Without a starter, the task runs on a detached std::thread.
  explicit QuickReturn(base::Clock& clock = base::real_clock(), ThreadStarter start_thread = {});

  // Runs `edit` on the record under the lock and answers its result.
  template <class F>
  auto with(F&& edit) {
    std::lock_guard lock(mutex_);
    return edit(record_);
  }
  Record snapshot() {
    return with([](Record& record) { return record; });
  }

  base::Clock& clock() const { return *clock_; }
  void start_thread(std::function<void()> task) const { start_thread_(std::move(task)); }

 private:
  base::Clock* clock_;
  ThreadStarter start_thread_;
  std::mutex mutex_;
  Record record_;
};

// Shows a hidden panel (placing it the first time, stamping LastPanelSummon,
// emitting "velkin:quick-show" to "quick"); hides a visible, focused panel
// (or one whose focus cannot be read); focuses a visible, unfocused one.
void toggle(Desktop& desktop, commands::StateRegistry& states);

// Hides the panel and hands control back as remember_return() decided.
void hide(Desktop& desktop, commands::StateRegistry& states);

// Records, as the panel opens, where to hand control back, and hides the
// main and chat windows that would otherwise come forward with the panel.
void remember_return(Desktop& desktop, commands::StateRegistry& states);

// Shows the main window when `main`, then the chat window when `chat`,
// without giving either focus; a missing window is skipped.
void reshow_windows(Desktop& desktop, bool main, bool chat);

// The panel lost focus: hides it at once (unless it reports focus after
// all) and starts the delayed check that restores the windows it hid.
void on_blur(Desktop& desktop, commands::StateRegistry& states);

}  // namespace shell::quick_window
