#pragma once
// A native menu as plain data, so the shell's menus are built and checked
// without a window system and the desktop only renders them. An item is one
// the application defines (choosing it reaches the application's handler
// with the item's id), one of the shell's predefined items (it acts by
// itself: quitting at once, closing or minimising the active window), or a
// submenu holding further items.
//
// Accelerators are written in the shell's portable form, modifiers joined
// to the key by "+", e.g. "CmdOrCtrl+Q" (Ctrl on Linux); empty: none.
#include <string>
#include <utility>
#include <vector>

namespace shell {

struct MenuItem {
  enum class Kind { Custom, Predefined, Submenu };
  // What a predefined item does by itself.
  enum class Native { None, Quit, CloseWindow, Minimize };

  Kind kind = Kind::Custom;
  // Custom items and submenus; compared byte for byte.
  std::string id;
  std::string text;
  std::string accelerator;
  Native native = Native::None;
  // A submenu's items, in order.
  std::vector<MenuItem> items;

  static MenuItem custom(std::string id, std::string text, std::string accelerator = {}) {
    return MenuItem{Kind::Custom, std::move(id), std::move(text), std::move(accelerator), Native::None, {}};
  }
  static MenuItem predefined(Native native, std::string text, std::string accelerator = {}) {
    return MenuItem{Kind::Predefined, {}, std::move(text), std::move(accelerator), native, {}};
  }
  static MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> items) {
    return MenuItem{Kind::Submenu, std::move(id), std::move(text), {}, Native::None, std::move(items)};
  }

  bool operator==(const MenuItem&) const = default;
};

// A menu's top-level items, in order.
using Menu = std::vector<MenuItem>;

}  // namespace shell
