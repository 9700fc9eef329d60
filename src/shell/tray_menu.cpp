/*
 * Builds the tray menu and passes its choices, matched by the same id constants, and left clicks
 * on the icon to the window functions or the caller's quit action.
 */
#include "shell/tray_menu.h"

#include <string>

#include "shell/windows.h"

namespace shell {

Menu tray_menu() {
  return Menu{MenuItem::custom(std::string(kTrayOpenItem), std::string(kTrayOpenText)),
              MenuItem::custom(std::string(kTrayQuitItem), std::string(kQuitItemText))};
}

void on_tray_menu_event(Desktop& desktop, std::string_view id, const QuitAction& quit) {
  if (id == kTrayOpenItem) {
    focus_main_window(desktop);
  } else if (id == kTrayQuitItem) {
    // Calling an empty std::function would throw, so a missing action makes the item do nothing.
    if (quit) quit(desktop);
  }
}

void on_tray_icon_event(Desktop& desktop, commands::StateRegistry& states, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left &&
      event.state == TrayIconEvent::ButtonState::Up) {
    toggle_main_visibility(desktop, states, true);
  }
}

}  // namespace shell
