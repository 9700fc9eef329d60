#pragma once
// The process-wide state objects that the window rules keep (windows.h):
// whether the main window hides when it loses focus, when it last did, how
// many native dialogs are open, when a panel was last summoned and how the
// capture panel hands control back. Each guards itself with its own lock
// (NativeDialogOpen is one atomic counter); no window request is made while
// one of them is held. They are registered once by register_shell_states()
// and never replaced.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace shell {

// Whether `instant` lies less than `window` before `now`. An instant after
// `now` counts as recent too (the monotonic clock never goes back, so such
// an instant was stored by a clock ahead of ours); no instant is not recent.
bool is_recent(std::optional<base::SteadyTime> instant, base::SteadyTime now, std::chrono::nanoseconds window);

// A lock around an optional monotonic instant, stamped from its clock.
class InstantSlot {
 public:
  explicit InstantSlot(base::Clock& clock = base::real_clock()) : clock_(&clock) {}

  // Remembers now.
  void stamp();
  std::optional<base::SteadyTime> instant() const;
  // Whether the instant held is less than `window` old (is_recent).
  bool recent(std::chrono::nanoseconds window) const;
  // Takes the instant out, leaving none, and answers whether it was less
  // than `window` old. The lock is held only while taking it.
  bool take_recent(std::chrono::nanoseconds window);

  base::Clock& clock() const { return *clock_; }

 private:
  base::Clock* clock_;
  mutable std::mutex mutex_;
  std::optional<base::SteadyTime> instant_;
};

// When the main window was last hidden because it lost focus; never cleared.
// A tray click that arrives within kRecentBlur of such a hide is the click
// that caused the blur, and must not show the window again.
class LastBlurHide : public InstantSlot {
 public:
  static constexpr std::chrono::milliseconds kRecentBlur{300};
  using InstantSlot::InstantSlot;
};

// When a panel (capture or quick) was last shown by a summon. Taken and
// cleared by the reopen rule (run_events.h): activating the application to
// summon a panel also reopens it, and that reopen must not bring the main
// window up over the panel.
class LastPanelSummon : public InstantSlot {
 public:
  static constexpr std::chrono::seconds kRecentSummon{2};
  using InstantSlot::InstantSlot;
};

// Whether the main window hides when it loses focus; on at start.
class HideOnBlur {
 public:
  bool enabled() const;
  void set(bool enabled);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = true;
};

// The number of native dialogs (pickers, message boxes) open right now. The
// main window's blur is ignored while one is open, so a folder picker over
// it does not hide it. Dialogs run on other threads: raise it before the
// dialog opens and lower it after it closes, best through a Scope.
class NativeDialogOpen {
 public:
  void raise() { count_.fetch_add(1, std::memory_order_acq_rel); }
  void lower() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  bool any() const { return count_.load(std::memory_order_acquire) > 0; }
  std::uint32_t count() const { return count_.load(std::memory_order_acquire); }

  // Raises the counter for its lifetime.
  class Scope {
   public:
    explicit Scope(NativeDialogOpen& open) : open_(&open) { open_->raise(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { open_->lower(); }

   private:
    NativeDialogOpen* open_;
  };

 private:
  std::atomic<std::uint32_t> count_{0};
};

// How the capture panel hands control back when it is finished, as decided
// by the summon that opened it: overwritten by each summon, only read
// afterwards.
class CaptureReturn {
 public:
  struct Flags {
    // The main window was visible and had focus when the panel was summoned.
    bool refocus = false;
    // The summon hid the main window (it was visible without focus).
    bool reshow_main = false;
    bool operator==(const Flags&) const = default;
  };

  Flags get() const;
  void set(Flags flags);

 private:
  mutable std::mutex mutex_;
  Flags flags_;
};

}  // namespace shell
