/*
 * Checks how the native Quit and Close items of the application menu are swapped for custom ones,
 * and what those do when chosen. The first half builds menus, passes them to
 * install_safe_app_menu, which changes them in place, and compares the result as flat lines of
 * text made by shape. A menu of unexpected form must be refused with a fixed sentence. The second
 * half sends item ids to on_menu_event on a fake desktop and compares the recorded requests. The
 * two halves meet in the ids: "quit-app", "close-tab" and "close-window" are what the installed
 * items carry and what the event handler matches exactly.
 */
#include "shell/app_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "window_fixture.h"

namespace {

using shell::Menu;
using shell::MenuItem;
using shell_test::Requests;
using Native = MenuItem::Native;

// Every item of the menu, depth first, as "<kind>:<id>:<text>:<accelerator>"
// ("P" predefined, "C" custom, "S" submenu), so a test sees the whole shape.
std::vector<std::string> shape(const Menu& menu) {
  std::vector<std::string> lines;
  // A std::function rather than auto, because the lambda calls itself for the submenus and needs a
  // name it can capture by reference.
  std::function<void(const std::vector<MenuItem>&, const std::string&)> walk =
      [&](const std::vector<MenuItem>& items, const std::string& indent) {
        for (const MenuItem& item : items) {
          const char* kind = item.kind == MenuItem::Kind::Predefined ? "P"
                             : item.kind == MenuItem::Kind::Custom   ? "C"
                                                                     : "S";
          // Empty fields keep their colons, so a predefined item without an id reads
          // "P::Minimize:". Two spaces of indent per level tell an item inside a submenu from one
          // that follows it.
          lines.push_back(indent + kind + ":" + item.id + ":" + item.text + ":" + item.accelerator);
          // The children come right after their parent and before its next sibling. For an item
          // without children the call adds nothing.
          walk(item.items, indent + "  ");
        }
      };
  walk(menu, "");
  return lines;
}

TEST(AppMenu, TheDefaultMenuGetsTheSavingItemsInPlaceOfThePredefinedOnes) {
  // The menu is held in an optional because installing takes one: an absent menu is a case of its
  // own, with its own sentence. The same object is changed in place and read again below.
  std::optional<Menu> menu = shell::default_app_menu();
  ASSERT_TRUE(shell::install_safe_app_menu(menu));
  // Three native items give way to custom ones, while Minimize stays as it was. The shortcut
  // CmdOrCtrl+W goes to Close Tab, and Close Window gets none, so the two do not compete for the
  // same keys.
  EXPECT_EQ(shape(*menu), (std::vector<std::string>{
                              "S:app:velkin:",
                              "  C:quit-app:Quit velkin:CmdOrCtrl+Q",
                              "S:file:File:",
                              "  C:close-tab:Close Tab:CmdOrCtrl+W",
                              "S:window-submenu:Window:",
                              "  P::Minimize:",
                              "  C:close-window:Close Window:",
                          }));
}

TEST(AppMenu, ShapeChecksFailWithTheirSentences) {
  // In this menu index 0 is the application submenu, 1 is File and 2 is Window; the changes below
  // rely on these positions.
  const Menu base = shell::default_app_menu();
  // Works on a copy of the base menu, so a case starts from a valid menu and differs from it by
  // its own change alone.
  auto with = [&](const std::function<void(Menu&)>& change) {
    Menu menu = base;
    change(menu);
    return std::optional<Menu>(std::move(menu));
  };
  auto custom = MenuItem::custom("x", "X");
  // The cases also fix which check speaks first. Cutting the menu to its first entry removes both
  // File and Window, and the sentence names File. The application submenu is judged by position: a
  // custom item put in front of it is enough for a refusal, though the submenu is still there at
  // index 1. A submenu must end with the expected native item, so an empty one and one with a
  // custom item at the end get the same sentence.
  struct Case {
    const char* name;
    std::optional<Menu> menu;
    std::string sentence;
  } cases[] = {
      {"no menu", std::nullopt, "the system app menu is unavailable; safe Quit cannot be installed"},
      {"empty menu", Menu{}, "the system app submenu changed; refusing an unsafe unflushed Quit"},
      {"first item not a submenu", with([&](Menu& m) { m.insert(m.begin(), custom); }),
       "the system app submenu changed; refusing an unsafe unflushed Quit"},
      {"empty application submenu", with([](Menu& m) { m[0].items.clear(); }),
       "the system Quit menu changed; refusing an unsafe unflushed Quit"},
      {"application submenu ends with a custom item", with([&](Menu& m) { m[0].items.push_back(custom); }),
       "the system Quit menu changed; refusing an unsafe unflushed Quit"},
      {"no File submenu", with([](Menu& m) { m[1].text = "Files"; }),
       "the system File menu changed; Close Tab cannot be installed"},
      {"File text on an item that is no submenu",
       with([](Menu& m) { m[1] = MenuItem::custom("file", "File"); }),
       "the system File menu changed; Close Tab cannot be installed"},
      {"no Window submenu", with([](Menu& m) { m[2].id = "window"; }),
       "the system Window menu changed; Close Window cannot be replaced"},
      {"neither: File is reported", with([](Menu& m) { m.resize(1); }),
       "the system File menu changed; Close Tab cannot be installed"},
      {"File ends with a custom item", with([&](Menu& m) { m[1].items.push_back(custom); }),
       "the system File menu changed; native close cannot be replaced safely"},
      {"empty File submenu", with([](Menu& m) { m[1].items.clear(); }),
       "the system File menu changed; native close cannot be replaced safely"},
      {"Window ends with a custom item", with([&](Menu& m) { m[2].items.push_back(custom); }),
       "the system Window menu changed; native close cannot be replaced safely"},
      {"empty Window submenu", with([](Menu& m) { m[2].items.clear(); }),
       "the system Window menu changed; native close cannot be replaced safely"},
  };
  // The loop variable is not const, since installing takes the menu by a reference it may write to
  // even when it fails in the end.
  for (Case& c : cases) {
    base::Status installed = shell::install_safe_app_menu(c.menu);
    ASSERT_FALSE(installed) << c.name;
    // The sentence is compared whole, so a new wording in the shell must be repeated in the table
    // above.
    EXPECT_EQ(installed.error(), c.sentence) << c.name;
  }
}

TEST(AppMenu, SubmenusAreFoundByFileTextAndWindowIdTheLastOneWinning) {
  // File by its text whatever its id, Window by its id whatever its text;
  // of several, the last. A failure keeps what was changed before it.
  std::optional<Menu> menu = Menu{
      MenuItem::submenu("a", "Velkin", {MenuItem::predefined(Native::Quit, "Quit")}),
      MenuItem::submenu("f1", "File", {MenuItem::predefined(Native::CloseWindow, "Close")}),
      MenuItem::submenu(std::string(shell::kWindowSubmenuId), "Fenster", {MenuItem::predefined(Native::Minimize, "M")}),
      MenuItem::submenu("f2", "File", {MenuItem::predefined(Native::CloseWindow, "Close")}),
      MenuItem::submenu(std::string(shell::kWindowSubmenuId), "Window", {MenuItem::custom("mine", "Mine")}),
  };
  // Quit is replaced first. Then the last File submenu, "f2", gives up its native Close, and after
  // that the last Window submenu fails because it ends with "Mine". The custom Close Tab is not
  // added by then, which leaves "f2" empty in the shape below.
  base::Status installed = shell::install_safe_app_menu(menu);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the system Window menu changed; native close cannot be replaced safely");
  EXPECT_EQ(shape(*menu), (std::vector<std::string>{
                              "S:a:Velkin:",
                              "  C:quit-app:Quit velkin:CmdOrCtrl+Q",
                              "S:f1:File:",
                              "  P::Close:",
                              "S:window-submenu:Fenster:",
                              "  P::M:",
                              "S:f2:File:",
                              "S:window-submenu:Window:",
                              "  C:mine:Mine:",
                          }));

  (*menu)[4].items.push_back(MenuItem::predefined(Native::CloseWindow, "Close"));
  (*menu)[3].items.push_back(MenuItem::predefined(Native::CloseWindow, "Close"));
  (*menu)[0].items.back() = MenuItem::predefined(Native::Quit, "Quit");
  // A second try needs the native items back, because the failed one had already taken two of them
  // out; the three lines above restore Quit and Close and give the last Window submenu the Close
  // it lacked.
  ASSERT_TRUE(shell::install_safe_app_menu(menu));
  // "f1" keeps its native Close and "Fenster" is untouched, since the last match alone is changed.
  // "Mine" survives too: the item at the end is the one replaced, and those before it stay.
  EXPECT_EQ(shape(*menu), (std::vector<std::string>{
                              "S:a:Velkin:",
                              "  C:quit-app:Quit velkin:CmdOrCtrl+Q",
                              "S:f1:File:",
                              "  P::Close:",
                              "S:window-submenu:Fenster:",
                              "  P::M:",
                              "S:f2:File:",
                              "  C:close-tab:Close Tab:CmdOrCtrl+W",
                              "S:window-submenu:Window:",
                              "  C:mine:Mine:",
                              "  C:close-window:Close Window:",
                          }));
}

struct MenuEvents : shell_test::WindowFixture {
  int quits = 0;
  // Checks that the handler passes on the very desktop it was given, not a copy, and counts the
  // calls. It captures this, so it is valid as long as the fixture lives.
  shell::QuitAction quit = [this](shell::Desktop& d) {
    EXPECT_EQ(&d, &desktop);
    ++quits;
  };
};

TEST_F(MenuEvents, EachItemActsOnTheFocusedWindow) {
  // Close Tab depends on the focused window: with "main" or "chat" in front it becomes an event
  // sent to "*", while "capture" and "quick" are simply hidden. Close Window hides whichever of
  // the four has the focus. Without a focused window neither does anything.
  struct Case {
    std::string_view id;
    std::optional<std::string> focused;
    Requests requests;
  } cases[] = {
      {"close-tab", "main", {"emit * velkin:close-tab"}},
      {"close-tab", "chat", {"emit * velkin:close-tab"}},
      {"close-tab", "capture", {"hide capture"}},
      {"close-tab", "quick", {"hide quick"}},
      {"close-tab", std::nullopt, {}},
      {"close-window", "main", {"hide main"}},
      {"close-window", "chat", {"hide chat"}},
      {"close-window", "capture", {"hide capture"}},
      {"close-window", "quick", {"hide quick"}},
      {"close-window", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // The windows are shown again before each case, because an earlier one may have hidden the
    // window this case is about.
    for (const char* label : {"main", "capture", "quick", "chat"}) showing(label);
    // The focus is set after the windows are shown, so the case's own value is in force when the
    // event arrives.
    desktop.set_focused(c.focused);
    shell::on_menu_event(desktop, c.id, quit);
    // The whole list is compared, so an extra request fails the case as much as a missing one.
    EXPECT_EQ(take(), c.requests) << c.id << " " << c.focused.value_or("none");
  }
  EXPECT_EQ(quits, 0);
  // The "close-window" case on "main" did hide it, but the cases after that showed it again and
  // had their focus elsewhere.
  EXPECT_TRUE(desktop.visible("main"));  // close-tab never hid it
  // Without this check the loop below would pass on an empty list and prove nothing about the
  // payload.
  ASSERT_FALSE(desktop.messages().empty());
  for (const auto& message : desktop.messages()) EXPECT_TRUE(message.payload.is_null());
}

TEST_F(MenuEvents, QuitAppQuitsAndOtherIdsDoNothing) {
  showing("main", true);
  // Ids are matched whole and with case: the visible text "Close Tab", a trailing space, capitals,
  // and "quit-app2", which merely begins like a real id, are all ignored.
  for (std::string_view id : {"quit", "open", "", "Close Tab", "close-tab ", "CLOSE-WINDOW", "quit-app2"}) {
    shell::on_menu_event(desktop, id, quit);
  }
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(take(), Requests{});

  shell::on_menu_event(desktop, "quit-app", quit);
  EXPECT_EQ(quits, 1);
  // Quitting is left entirely to the action; the handler itself asks nothing of the windows.
  EXPECT_EQ(take(), Requests{});
  shell::on_menu_event(desktop, "quit-app", shell::QuitAction{});  // no quit in this build: nothing
  EXPECT_EQ(take(), Requests{});
}

}  // namespace
