#pragma once
// The shell's four windows after start-up: showing, hiding, focusing and
// placing them, the rules by which a dismissed panel hands the keyboard back,
// what a lost focus or a close request does, and the nine window commands of
// the web front end. The windows are never destroyed while the process runs;
// a close request hides them.
//
// Window operations never fail towards their callers: a window that does not
// exist makes the step that needs it do nothing, a visibility or focus query
// that fails counts as false (except in the toggles, where a visible window
// whose focus cannot be read is hidden), and failed requests and emissions
// are ignored. Everything here runs on the main event-loop thread, except
// the quick panel's delayed blur check (quick_window.h).
//
// The state objects the rules keep are in window_states.h and
// quick_window.h; an object missing from the registry leaves its part of a
// rule out.
#include <cstdint>
#include <functional>
#include <string_view>

#include "commands/state_registry.h"
#include "shell/desktop.h"
#include "shell/drag_drop_event.h"
#include "shell/window_states.h"

namespace commands {
class CommandTable;
}

namespace shell {

// If the main window exists, shows it, then gives it keyboard focus. Also
// what deep links into the application use.
void focus_main_window(Desktop& desktop);

// If the main window exists, hides it.
void hide_main_panel(Desktop& desktop);

// Hides a visible, focused main window (or one whose focus cannot be read),
// focuses a visible unfocused one, and shows and focuses a hidden one.
// With `respect_recent_blur` (the tray click), a hidden window that lost
// focus less than LastBlurHide::kRecentBlur ago stays hidden: the click that
// blurred it is this very click.
void toggle_main_visibility(Desktop& desktop, commands::StateRegistry& states, bool respect_recent_blur);

// If the capture window exists, hides it.
void hide_capture_panel(Desktop& desktop);

// Toggles the capture panel: a visible one is hidden and nothing else
// changes; a hidden one is placed on the pointer's screen and shown with
// focus, "velkin:capture-show" is emitted to it, LastPanelSummon is stamped
// and CaptureReturn records the main window's state (a visible, unfocused
// main window is hidden so the panel comes up alone).
void summon_capture_panel(Desktop& desktop, commands::StateRegistry& states);

// Hides the capture panel and hands control back: unless the main window
// had focus when the panel was summoned, hides the application (activation
// returns to the other application) and shows the main window again, without
// focus, when the summon hid it. CaptureReturn is read, not cleared.
void finish_capture_window(Desktop& desktop, commands::StateRegistry& states);

// Centres the window on the first monitor (in the platform's order) that
// holds the pointer, edges left and top inclusive, right and bottom
// exclusive. A panel larger than the monitor starts before its edge. Without
// pointer, monitor, size or a successful move, the shell centres it.
void place_panel_on_pointer_screen(Desktop& desktop, std::string_view label);

// If the chat window exists: shows, un-minimises and focuses it, then emits
// "velkin:chat-window-show" to it.
void reveal_chat_window(Desktop& desktop);

// Whether the chat window exists and reports itself visible.
bool is_chat_window_visible(Desktop& desktop);

// Emits "velkin:corpus-changed" (null payload) to "main", then to "chat",
// each only if that window exists.
void emit_corpus_changed(Desktop& desktop);

// The window events the shell reacts to; everything else (moves, resizes,
// scale and theme changes, file drops) is Other.
enum class WindowEvent { CloseRequested, FocusGained, FocusLost, Other };

// What the platform must do with the event after the handler.
enum class WindowEventResult {
  Proceed,       // its default reaction
  PreventClose,  // a close request: the window stays alive
};

// The application-wide window-event handler. A close request is always
// refused and hides the window; "chat" then gets
// "velkin:chat-window-regroup". A lost focus hides "main"
// (stamping LastBlurHide) unless a native dialog is open or HideOnBlur is
// off, starts the quick panel's blur handling for "quick", hides "capture",
// and does nothing for "chat".
WindowEventResult on_window_event(Desktop& desktop, commands::StateRegistry& states, std::string_view label,
                                  WindowEvent event);

// Native drag and drop over the web view of `label`.
using DragDropHandler = std::function<void(Desktop& desktop, std::string_view label, const DragDropEvent& event)>;

// The application-wide web-view event handler: hands the drag-and-drop
// events of the four application windows to `handle_drag_drop` and ignores
// those of any other web view. An empty handler (a build without native
// drag and drop) ignores them all.
void on_webview_event(Desktop& desktop, std::string_view label, const DragDropEvent& event,
                      const DragDropHandler& handle_drag_drop);

// Registers toggle_main_window, show_main_window, hide_main_window,
// hide_capture_window, finish_capture_window, toggle_quick_window,
// hide_quick_window, show_chat_window and hide_chat_window, each acting on
// `desktop` (and the states it holds) and replying null. `desktop` must
// outlive the table.
void register_window_commands(commands::CommandTable& table, Desktop& desktop);

}  // namespace shell
