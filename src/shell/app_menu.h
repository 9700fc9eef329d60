#pragma once
// The application menu. The shell's default menu carries predefined Quit and
// Close Window items that would end the process, or drop a window, without
// the windows saving first. At start-up they are replaced by the
// application's own items: "quit-app" (the saving quit), "close-tab" at the
// end of the File submenu and "close-window" at the end of the Window
// submenu. When the menu does not have the expected shape, installing fails
// and start-up fails with it rather than keep an unsaving Quit.
//
// Linux has no menu bar of the system's own: the menu is the application's
// menu model (the desktop renders it and binds its accelerators), and Ctrl+W
// is bound to "close-tab", the item that took the place of the predefined
// Close Window of the File submenu, so the keystroke keeps closing the
// current tab (or panel) the way the native item's did.
//
// Everything here runs on the main event-loop thread and never blocks: the
// quit action must hand the save handshake to a thread of its own.
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "shell/desktop.h"
#include "shell/menu_model.h"

namespace shell {

// The application's menu item ids and texts.
inline constexpr std::string_view kQuitAppItem = "quit-app";
inline constexpr std::string_view kCloseTabItem = "close-tab";
inline constexpr std::string_view kCloseWindowItem = "close-window";
inline constexpr std::string_view kQuitItemText = "Quit velkin";
inline constexpr std::string_view kCloseTabText = "Close Tab";
inline constexpr std::string_view kCloseWindowText = "Close Window";
inline constexpr std::string_view kQuitAccelerator = "CmdOrCtrl+Q";
inline constexpr std::string_view kCloseTabAccelerator = "CmdOrCtrl+W";

// The shell's fixed id of the Window submenu, by which it is recognised (the
// File submenu is recognised by its text, "File").
inline constexpr std::string_view kWindowSubmenuId = "window-submenu";
inline constexpr std::string_view kFileSubmenuText = "File";

// The event that asks the front end of every window to close its current tab.
inline constexpr std::string_view kCloseTabEvent = "velkin:close-tab";

// What the quit items do: the saving quit with restart off (the save
// handshake on a thread of its own, then the exit). Empty: nothing.
using QuitAction = std::function<void(Desktop&)>;

// The shell's default menu, before install_safe_app_menu: the application
// submenu "velkin" ending with the predefined Quit ("CmdOrCtrl+Q"), "File"
// ending with the predefined Close Window ("CmdOrCtrl+W"), and the Window
// submenu (kWindowSubmenuId): Minimize, then the predefined Close Window.
Menu default_app_menu();

// Replaces the predefined items of `menu` (none: the application has no
// menu) in this order, failing with the sentence of the first check that
// does not hold:
//   - a menu whose first item is a submenu (the application submenu) that
//     ends with a predefined item: that item is replaced by "quit-app";
//   - a File submenu (the last top-level submenu whose text is "File") and a
//     Window submenu (the last one with kWindowSubmenuId), File looked for
//     first;
//   - the File submenu ends with a predefined item, removed; then the Window
//     submenu ends with a predefined item, removed;
//   - "close-tab" appended to File and "close-window" to Window.
// Changes made before a failure stay.
base::Status install_safe_app_menu(std::optional<Menu>& menu);

// The handler of the application menu's items, by id:
//   "quit-app": calls `quit`;
//   "close-tab": when the focused window is "main" or "chat", emits
//     velkin:close-tab (null payload) to every window; any other focused
//     window is hidden; nothing without a focused window;
//   "close-window": hides the focused window, whatever its label; nothing
//     without one;
//   any other id: nothing (the predefined items act by themselves).
void on_menu_event(Desktop& desktop, std::string_view id, const QuitAction& quit);

}  // namespace shell
