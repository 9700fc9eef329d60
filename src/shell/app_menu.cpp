/*
 * Builds the menu as a plain value, then edits that value in place; the desktop is touched once an
 * item is chosen. default_app_menu yields the shape that install_safe_app_menu checks for, so the
 * two must change together. The ids installed there come back to on_menu_event, which acts on the
 * window focused at that moment.
 */
#include "shell/app_menu.h"

#include <string>
#include <utility>

#include "base/json.h"

namespace shell {

namespace {

using Kind = MenuItem::Kind;
using Native = MenuItem::Native;

// The empty check comes first because back() on an empty list is undefined.
bool ends_with_predefined(const MenuItem& submenu) {
  return !submenu.items.empty() && submenu.items.back().kind == Kind::Predefined;
}

}  // namespace

Menu default_app_menu() {
  return Menu{
      MenuItem::submenu(
          "app", "velkin",
          {MenuItem::predefined(Native::Quit, std::string(kQuitItemText), std::string(kQuitAccelerator))}),
      MenuItem::submenu("file", std::string(kFileSubmenuText),
                        {MenuItem::predefined(Native::CloseWindow, std::string(kCloseWindowText), "CmdOrCtrl+W")}),
      MenuItem::submenu(std::string(kWindowSubmenuId), "Window",
                        {MenuItem::predefined(Native::Minimize, "Minimize"),
                         MenuItem::predefined(Native::CloseWindow, std::string(kCloseWindowText), "CmdOrCtrl+W")}),
  };
}

base::Status install_safe_app_menu(std::optional<Menu>& menu) {
  if (!menu) return base::fail("the system app menu is unavailable; safe Quit cannot be installed");
  // The emptiness test guards the front() calls here and below.
  if (menu->empty() || menu->front().kind != Kind::Submenu) {
    return base::fail("the system app submenu changed; refusing an unsafe unflushed Quit");
  }
  MenuItem& app = menu->front();
  if (!ends_with_predefined(app)) return base::fail("the system Quit menu changed; refusing an unsafe unflushed Quit");
  app.items.pop_back();
  app.items.push_back(
      MenuItem::custom(std::string(kQuitAppItem), std::string(kQuitItemText), std::string(kQuitAccelerator)));

  // Indices, not pointers: nothing is added to the top level below, but the
  // walk must see the menu as it is now.
  std::optional<std::size_t> file;
  std::optional<std::size_t> window;
  // There is no early exit, so a later match overwrites an earlier one. With the default menu this
  // gives file = 1 and window = 2.
  for (std::size_t i = 0; i < menu->size(); ++i) {
    const MenuItem& item = (*menu)[i];
    if (item.kind != Kind::Submenu) continue;
    if (item.text == kFileSubmenuText) file = i;
    if (item.id == kWindowSubmenuId) window = i;
  }
  if (!file) return base::fail("the system File menu changed; Close Tab cannot be installed");
  if (!window) return base::fail("the system Window menu changed; Close Window cannot be replaced");

  if (!ends_with_predefined((*menu)[*file])) {
    return base::fail("the system File menu changed; native close cannot be replaced safely");
  }
  (*menu)[*file].items.pop_back();
  // The File item is already gone here, so a failure leaves File without its close item; the
  // caller must not go on using the menu as if it were untouched.
  if (!ends_with_predefined((*menu)[*window])) {
    return base::fail("the system Window menu changed; native close cannot be replaced safely");
  }
  (*menu)[*window].items.pop_back();

  (*menu)[*file].items.push_back(
      MenuItem::custom(std::string(kCloseTabItem), std::string(kCloseTabText), std::string(kCloseTabAccelerator)));
  (*menu)[*window].items.push_back(MenuItem::custom(std::string(kCloseWindowItem), std::string(kCloseWindowText)));
  // The default Window submenu now holds Minimize and "close-window". The latter has no
  // accelerator, which leaves CmdOrCtrl+W to "close-tab" alone.
  return {};
}

void on_menu_event(Desktop& desktop, std::string_view id, const QuitAction& quit) {
  if (id == kQuitAppItem) {
    // Calling an empty std::function would throw, hence the test.
    if (quit) quit(desktop);
    return;
  }
  if (id != kCloseTabItem && id != kCloseWindowItem) return;
  std::optional<std::string> focused = desktop.focused_window();
  if (!focused) return;
  if (id == kCloseTabItem && (*focused == kMainWindow || *focused == kChatWindow)) {
    // The tabs live in the front end: it closes its current one.
    desktop.emit_all(kCloseTabEvent, base::OrderedJson(nullptr));
    return;
  }
  // Reached by "close-window" for every label, and by "close-tab" for labels other than the main
  // and chat windows.
  desktop.hide(*focused);
}

}  // namespace shell
