/*
 * Shows and hides the panel and keeps the record of how to hand control back. Opening goes through
 * remember_return(), which fills the record; dismissal takes the record and clears it, at once in
 * hide() or after a delay following on_blur(). The generation number ties these together: the
 * delayed check acts only if it still finds the number read at the blur. Calls to the desktop are
 * made outside the record's lock.
 */
#include "shell/quick_window.h"

#include <memory>
#include <thread>
#include <utility>

#include "base/json.h"
#include "shell/window_states.h"
#include "shell/windows.h"

namespace shell::quick_window {
namespace {

// Nothing joins this thread, so whatever the task refers to must outlive it.
void start_detached(std::function<void()> task) { std::thread(std::move(task)).detach(); }

// The record's hand-back fields, reset to nothing.
struct HandBack {
  std::optional<std::string> target;
  bool refocus = false;
  bool reshow_main = false;
  bool reshow_chat = false;
};

// Taking also clears, so one opening is handed back at most once. The reset is needed because a
// moved-from optional still holds a value. The generation is left to the caller.
HandBack take_hand_back(QuickReturn::Record& record) {
  HandBack taken{std::move(record.target), record.refocus, record.reshow_main, record.reshow_chat};
  record.target.reset();
  record.refocus = record.reshow_main = record.reshow_chat = false;
  return taken;
}

// The delayed check of a blur: restores the windows the panel hid unless
// the panel was opened or hidden since (the generation moved on).
void settle_after_blur(Desktop& desktop, QuickReturn& quick_return, std::uint64_t generation) {
  // Sleeps before taking the lock, so the main thread can use the record meanwhile.
  quick_return.clock().sleep_for(kBlurSettle);
  std::optional<HandBack> taken = quick_return.with([&](QuickReturn::Record& record) -> std::optional<HandBack> {
    // Compared and taken under one lock, so a toggle cannot slip in between.
    if (record.generation != generation) return std::nullopt;
    return take_hand_back(record);
  });
  if (!taken || (!taken->reshow_main && !taken->reshow_chat)) return;
  // A window of this application has the keyboard now, so it gets the focus again after the others
  // are shown, whatever target was recorded.
  if (std::optional<std::string> focused = desktop.focused_window()) {
    reshow_windows(desktop, taken->reshow_main, taken->reshow_chat);
    desktop.set_focus(*focused);
  } else {
    // Hidden first, so that the windows shown next do not disappear with the application.
    desktop.hide_application();
    reshow_windows(desktop, taken->reshow_main, taken->reshow_chat);
  }
}

}  // namespace

bool QuickPlaced::placed() const {
  std::lock_guard lock(mutex_);
  return placed_;
}

// `place` must not call back into this object, since the mutex is not recursive. If it throws, the
// panel stays unplaced and the next showing tries again.
void QuickPlaced::place_once(const std::function<void()>& place) {
  std::lock_guard lock(mutex_);
  if (placed_) return;
  place();
  placed_ = true;
}

QuickReturn::QuickReturn(base::Clock& clock, ThreadStarter start_thread)
    : clock_(&clock), start_thread_(start_thread ? std::move(start_thread) : ThreadStarter(start_detached)) {}

void toggle(Desktop& desktop, commands::StateRegistry& states) {
  if (!desktop.window_exists(kQuickWindow)) return;
  // A visibility that cannot be read counts as hidden, so the panel is shown.
  if (desktop.is_visible(kQuickWindow).value_or(false)) {
    if (desktop.is_focused(kQuickWindow).value_or(true)) {
      hide(desktop, states);
    } else {
      remember_return(desktop, states);
      desktop.show(kQuickWindow);
      desktop.set_focus(kQuickWindow);
    }
    return;
  }
  // Must come before the panel is shown and focused, because it reads which window has the
  // keyboard now.
  remember_return(desktop, states);
  if (auto placed = states.find<QuickPlaced>()) {
    placed->place_once([&] { place_panel_on_pointer_screen(desktop, kQuickWindow); });
  }
  if (auto summon = states.find<LastPanelSummon>()) summon->stamp();
  desktop.show(kQuickWindow);
  desktop.set_focus(kQuickWindow);
  desktop.emit_to(kQuickWindow, "velkin:quick-show", base::OrderedJson(nullptr));
}

void remember_return(Desktop& desktop, commands::StateRegistry& states) {
  bool main_exists = desktop.window_exists(kMainWindow);
  bool main_visible = main_exists && desktop.is_visible(kMainWindow).value_or(false);
  bool main_focused = main_exists && desktop.is_focused(kMainWindow).value_or(false);
  std::optional<std::string> source = desktop.focused_window();
  // Any other window, the panel included, is no target to return to.
  if (source != kMainWindow && source != kChatWindow) source.reset();
  bool chat_visible = is_chat_window_visible(desktop);

  bool hide_main = false;
  bool hide_chat = false;
  if (auto quick_return = states.find<QuickReturn>()) {
    quick_return->with([&](QuickReturn::Record& record) {
      ++record.generation;
      record.target = source;
      record.refocus = source.has_value() || (main_visible && main_focused);
      // A window already hidden by an earlier opening is not visible and matches neither branch,
      // so its flag survives. If a blur is followed by a toggle within 150 ms, the main window is
      // still hidden, reshow_main stays true, and the next dismissal brings it back.
      if (main_visible && !main_focused && !source) {
        hide_main = record.reshow_main = true;
      } else if (main_visible) {
        record.reshow_main = false;
      }
      if (chat_visible && !source && !(main_visible && main_focused)) {
        hide_chat = record.reshow_chat = true;
      } else if (chat_visible) {
        record.reshow_chat = false;
      }
    });
  }
  if (hide_main) desktop.hide(kMainWindow);
  if (hide_chat) desktop.hide(kChatWindow);
}

void reshow_windows(Desktop& desktop, bool main, bool chat) {
  if (main && desktop.window_exists(kMainWindow)) desktop.show(kMainWindow);
  if (chat && desktop.window_exists(kChatWindow)) desktop.show(kChatWindow);
}

void hide(Desktop& desktop, commands::StateRegistry& states) {
  HandBack taken;
  if (auto quick_return = states.find<QuickReturn>()) {
    taken = quick_return->with([](QuickReturn::Record& record) {
      // Makes a blur check that is still sleeping do nothing.
      ++record.generation;
      return take_hand_back(record);
    });
  }
  if (desktop.window_exists(kQuickWindow)) desktop.hide(kQuickWindow);
  bool reshow = taken.reshow_main || taken.reshow_chat;
  if (taken.refocus) {
    // One opening never sets both refocus and a new reshow flag; they meet only when a window
    // hidden by an earlier opening is still owed. Without one, no focus is set here.
    if (!reshow) return;
    reshow_windows(desktop, taken.reshow_main, taken.reshow_chat);
    if (taken.target && desktop.window_exists(*taken.target)) desktop.set_focus(*taken.target);
  } else {
    desktop.hide_application();
    if (reshow) reshow_windows(desktop, taken.reshow_main, taken.reshow_chat);
  }
}

void on_blur(Desktop& desktop, commands::StateRegistry& states) {
  // The panel may have regained focus by now; a focus that cannot be read counts as lost.
  if (desktop.is_focused(kQuickWindow).value_or(false)) return;
  desktop.hide(kQuickWindow);
  std::shared_ptr<QuickReturn> quick_return = states.find<QuickReturn>();
  if (!quick_return) return;
  // Read before the thread starts and not bumped, so any later opening or hide() is noticed.
  std::uint64_t generation = quick_return->with([](QuickReturn::Record& record) { return record.generation; });
  // The copied pointer keeps the record alive through the sleep; `desktop` is only referenced and
  // must outlive it.
  quick_return->start_thread([&desktop, quick_return, generation] {
    settle_after_blur(desktop, *quick_return, generation);
  });
}

}  // namespace shell::quick_window
