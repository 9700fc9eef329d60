/*
 * Turns summons, tray clicks, chat requests and window events into show, hide, focus, move and
 * emit requests on a Desktop. Two rules span separate calls through objects in the StateRegistry:
 * summon_capture_panel records CaptureReturn for a later finish_capture_window, and the blur
 * branch of on_window_event stamps LastBlurHide for a later toggle_main_visibility. Each state
 * object is looked up where it is used and tested for null before use. Within a function the order
 * matters: window state is read before requests that would change it, and pages are told after
 * their window has been shown or hidden.
 */
#include "shell/windows.h"

#include <cstdint>
#include <optional>

#include "base/json.h"
#include "shell/quick_window.h"

namespace shell {
namespace {

// A failed query reads as hidden, so a toggle then takes its showing path.
bool visible(Desktop& desktop, std::string_view label) { return desktop.is_visible(label).value_or(false); }
bool focused(Desktop& desktop, std::string_view label) { return desktop.is_focused(label).value_or(false); }

void emit_null(Desktop& desktop, std::string_view label, std::string_view topic) {
  desktop.emit_to(label, topic, base::OrderedJson(nullptr));
}

// The first monitor holding the point; the right and bottom edges belong to
// the next monitor. Edges wrap as 32-bit integers.
std::optional<Monitor> monitor_under(const std::vector<Monitor>& monitors, PointerPosition pointer) {
  for (const Monitor& m : monitors) {
    // The sum is formed in 64 bits, so only the narrowing cast can wrap. A monitor at x = 1920
    // that is 2560 wide ends at 4480, and a pointer at 4480 is outside it. An edge that wraps to a
    // negative number lies left of m.x, so that monitor holds no point.
    auto right = static_cast<std::int32_t>(std::int64_t{m.x} + m.width);
    auto bottom = static_cast<std::int32_t>(std::int64_t{m.y} + m.height);
    if (static_cast<double>(m.x) <= pointer.x && pointer.x < static_cast<double>(right) &&
        static_cast<double>(m.y) <= pointer.y && pointer.y < static_cast<double>(bottom)) {
      return m;
    }
  }
  return std::nullopt;
}

}  // namespace

void focus_main_window(Desktop& desktop) {
  if (!desktop.window_exists(kMainWindow)) return;
  desktop.show(kMainWindow);
  desktop.set_focus(kMainWindow);
}

void hide_main_panel(Desktop& desktop) {
  if (desktop.window_exists(kMainWindow)) desktop.hide(kMainWindow);
}

void toggle_main_visibility(Desktop& desktop, commands::StateRegistry& states, bool respect_recent_blur) {
  if (!desktop.window_exists(kMainWindow)) return;
  if (visible(desktop, kMainWindow)) {
    // Unreadable focus counts as focused here, unlike in focused(). With false, every toggle would
    // only refocus such a window and never hide it.
    if (desktop.is_focused(kMainWindow).value_or(true)) {
      desktop.hide(kMainWindow);
    } else {
      desktop.show(kMainWindow);
      desktop.set_focus(kMainWindow);
    }
    return;
  }
  if (respect_recent_blur) {
    // The blur handler may have hidden the window just before this click arrived. A hide 299 ms
    // old stops the toggle, one 300 ms old does not. The instant is read without being cleared.
    auto last_blur = states.find<LastBlurHide>();
    if (last_blur && last_blur->recent(LastBlurHide::kRecentBlur)) return;
  }
  desktop.show(kMainWindow);
  desktop.set_focus(kMainWindow);
}

void hide_capture_panel(Desktop& desktop) {
  if (desktop.window_exists(kCaptureWindow)) desktop.hide(kCaptureWindow);
}

void place_panel_on_pointer_screen(Desktop& desktop, std::string_view label) {
  if (std::optional<PointerPosition> pointer = desktop.pointer_position()) {
    std::optional<Monitor> monitor = monitor_under(desktop.monitors(), *pointer);
    // The size is asked for only once a monitor is found; any gap in this chain falls through to
    // the centring call at the end.
    std::optional<PhysicalSize> size = monitor ? desktop.outer_size(label) : std::nullopt;
    if (monitor && size) {
      // Halving truncates toward zero: a panel larger than the monitor
      // starts before the monitor's edge.
      auto centred = [](std::int32_t start, std::uint32_t outer, std::uint32_t inner) {
        // Both extents become signed before subtracting, because an unsigned difference would wrap
        // for an oversized panel. A monitor at 1920, 1920 wide, with a panel 800 wide gives 1920 +
        // 560 = 2480.
        return static_cast<std::int32_t>(start + (std::int64_t{outer} - std::int64_t{inner}) / 2);
      };
      std::int32_t left = centred(monitor->x, monitor->width, size->width);
      std::int32_t top = centred(monitor->y, monitor->height, size->height);
      if (desktop.move_to(label, left, top)) return;
    }
  }
  desktop.center(label);
}

void summon_capture_panel(Desktop& desktop, commands::StateRegistry& states) {
  if (visible(desktop, kCaptureWindow)) {
    hide_capture_panel(desktop);
    return;
  }
  if (!desktop.window_exists(kCaptureWindow)) return;

  // Both flags are sampled before the panel is shown, because giving the panel focus takes it from
  // the main window.
  bool main_visible = false;
  bool main_focused = false;
  if (desktop.window_exists(kMainWindow)) {
    main_visible = visible(desktop, kMainWindow);
    main_focused = focused(desktop, kMainWindow);
  }
  // At most one of the two return flags is set: visible with focus gives refocus, visible without
  // focus gives reshow_main, and a hidden main window gives neither.
  bool hid_main = main_visible && !main_focused;
  if (hid_main) desktop.hide(kMainWindow);
  if (auto capture_return = states.find<CaptureReturn>()) {
    capture_return->set({.refocus = main_visible && main_focused, .reshow_main = hid_main});
  }

  place_panel_on_pointer_screen(desktop, kCaptureWindow);
  // Stamped before the show and focus requests, so that a reopen they cause already finds a fresh
  // instant.
  if (auto summon = states.find<LastPanelSummon>()) summon->stamp();
  desktop.show(kCaptureWindow);
  desktop.set_focus(kCaptureWindow);
  emit_null(desktop, kCaptureWindow, "velkin:capture-show");
}

void finish_capture_window(Desktop& desktop, commands::StateRegistry& states) {
  hide_capture_panel(desktop);
  auto capture_return = states.find<CaptureReturn>();
  // Without the state object both flags are false: the application is hidden and the main window
  // is left alone.
  CaptureReturn::Flags flags = capture_return ? capture_return->get() : CaptureReturn::Flags{};
  if (flags.refocus) return;
  desktop.hide_application();
  // Shown after the application is hidden; in the reverse order the application-wide hide would
  // come last and cover the window again.
  if (flags.reshow_main && desktop.window_exists(kMainWindow)) desktop.show(kMainWindow);
}

void reveal_chat_window(Desktop& desktop) {
  if (!desktop.window_exists(kChatWindow)) return;
  desktop.show(kChatWindow);
  desktop.unminimize(kChatWindow);
  desktop.set_focus(kChatWindow);
  emit_null(desktop, kChatWindow, "velkin:chat-window-show");
}

bool is_chat_window_visible(Desktop& desktop) {
  return desktop.window_exists(kChatWindow) && visible(desktop, kChatWindow);
}

void emit_corpus_changed(Desktop& desktop) {
  for (std::string_view label : {kMainWindow, kChatWindow}) {
    if (desktop.window_exists(label)) emit_null(desktop, label, "velkin:corpus-changed");
  }
}

WindowEventResult on_window_event(Desktop& desktop, commands::StateRegistry& states, std::string_view label,
                                  WindowEvent event) {
  switch (event) {
    case WindowEvent::CloseRequested:
      // Closing only hides: the window and its page live as long as the
      // process. The chat window's page is told as well, so the
      // conversation can go back to the main window.
      desktop.hide(label);
      if (label == kChatWindow) emit_null(desktop, kChatWindow, "velkin:chat-window-regroup");
      return WindowEventResult::PreventClose;
    case WindowEvent::FocusLost:
      if (label == kMainWindow) {
        auto dialogs = states.find<NativeDialogOpen>();
        // Leaving here skips the stamp as well as the hide, so a blur caused by a dialog does not
        // make a later tray click look recent.
        if (dialogs && dialogs->any()) break;
        auto hide_on_blur = states.find<HideOnBlur>();
        // A missing HideOnBlur object acts like its initial value, and the window hides.
        if (hide_on_blur && !hide_on_blur->enabled()) break;
        desktop.hide(kMainWindow);
        if (auto last_blur = states.find<LastBlurHide>()) last_blur->stamp();
      } else if (label == kQuickWindow) {
        quick_window::on_blur(desktop, states);
      } else if (label == kCaptureWindow) {
        hide_capture_panel(desktop);
      }
      break;
    // With no default label, compilers can warn when a new WindowEvent value is not handled here.
    case WindowEvent::FocusGained:
    case WindowEvent::Other:
      break;
  }
  return WindowEventResult::Proceed;
}

void on_webview_event(Desktop& desktop, std::string_view label, const DragDropEvent& event,
                      const DragDropHandler& handle_drag_drop) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!handle_drag_drop) return;
  if (label == kMainWindow || label == kCaptureWindow || label == kQuickWindow || label == kChatWindow) {
    handle_drag_drop(desktop, label, event);
  }
}

}  // namespace shell
