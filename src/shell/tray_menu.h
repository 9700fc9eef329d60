#pragma once
// The tray icon: the application's place in the panel while its windows are
// hidden, with a two-item menu, "Open velkin" and "Quit velkin".
//
// On Linux the icon is an app indicator (status notifier item). An
// indicator has no click of its own: the panel opens its menu on any click,
// so the menu carries what a left click does elsewhere ("Open velkin"), and
// on_tray_icon_event is reached only on a platform whose tray reports
// clicks. Without a status-notifier host in the session (a bare X server)
// the icon is not shown at all; the application then lives in its windows
// and global shortcuts.
//
// The handlers run on the main event-loop thread and never block.
#include <array>
#include <string_view>

#include "commands/state_registry.h"
#include "shell/app_menu.h"
#include "shell/desktop.h"
#include "shell/menu_model.h"

namespace shell {

inline constexpr std::string_view kTrayIconId = "velkin";
inline constexpr std::string_view kTrayOpenItem = "open";
inline constexpr std::string_view kTrayQuitItem = "quit";
inline constexpr std::string_view kTrayOpenText = "Open velkin";

// The tray menu: "open" / "Open velkin", then "quit" / "Quit velkin", both
// without accelerator.
Menu tray_menu();

// "open": focus_main_window (shows and focuses "main"); "quit": `quit`, as
// the application menu's "quit-app"; any other id: nothing.
void on_tray_menu_event(Desktop& desktop, std::string_view id, const QuitAction& quit);

// A mouse event on the tray icon itself.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

// A left click, on release, toggles the main window, respecting a blur that
// the click itself just caused (toggle_main_visibility with
// respect_recent_blur). Presses, other buttons, double clicks and the
// pointer entering, moving over or leaving the icon do nothing.
void on_tray_icon_event(Desktop& desktop, commands::StateRegistry& states, const TrayIconEvent& event);

}  // namespace shell
