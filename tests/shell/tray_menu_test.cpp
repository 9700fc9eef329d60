/*
 * Drives the tray's menu, the tray icon and the local queue message against a fake desktop that
 * records what it is asked to do as short strings. Each tray test feeds in an event and compares
 * what take() returns, which is what was recorded since the previous take(), so several steps can
 * follow each other in one test. The queue test makes a new desktop for each set of windows and
 * reads its requests and messages directly.
 */
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/json.h"
#include "shell/local_queue_event.h"
#include "shell/windows.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using shell::TrayIconEvent;
using shell_test::Requests;

struct Tray : shell_test::WindowFixture {
  int quits = 0;
  // Stands in for the real quit, so the test can count the calls and go on running.
  shell::QuitAction quit = [this](shell::Desktop&) { ++quits; };
};

TEST_F(Tray, MenuOpensTheMainWindowOrQuits) {
  const shell::Menu menu = shell::tray_menu();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0], shell::MenuItem::custom("open", "Open velkin"));
  EXPECT_EQ(menu[1], shell::MenuItem::custom("quit", "Quit velkin"));

  shell::on_tray_menu_event(desktop, "open", quit);
  EXPECT_EQ(take(), (Requests{"show main", "focus main"}));
  EXPECT_TRUE(desktop.visible("main"));

  // Ids have to match exactly: similar ids, the visible label and the empty string ask for nothing
  // and do not quit.
  for (std::string_view id : {"quit-app", "close-window", "Open velkin", ""}) {
    shell::on_tray_menu_event(desktop, id, quit);
  }
  EXPECT_EQ(take(), Requests{});
  EXPECT_EQ(quits, 0);

  shell::on_tray_menu_event(desktop, "quit", quit);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(take(), Requests{});

  // Without a main window `open` is a no-op; no request is made for a window that does not exist.
  desktop.remove_window("main");
  shell::on_tray_menu_event(desktop, "open", quit);
  EXPECT_EQ(take(), Requests{});
}

TEST_F(Tray, OnlyALeftButtonReleaseTogglesTheMainWindow) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::ButtonState;
  // Each entry differs from the accepted Click, Left, Up in exactly one field, so each condition
  // is tested by itself.
  const TrayIconEvent ignored[] = {
      {K::Click, B::Left, S::Down},    {K::Click, B::Right, S::Up}, {K::Click, B::Middle, S::Up},
      {K::DoubleClick, B::Left, S::Up}, {K::Enter, B::Left, S::Up}, {K::Move, B::Left, S::Up},
      {K::Leave, B::Left, S::Up},
  };
  for (const TrayIconEvent& event : ignored) shell::on_tray_icon_event(desktop, states, event);
  EXPECT_EQ(take(), Requests{});

  shell::on_tray_icon_event(desktop, states, {K::Click, B::Left, S::Up});
  EXPECT_EQ(take(), (Requests{"show main", "focus main"}));
  shell::on_tray_icon_event(desktop, states, {K::Click, B::Left, S::Up});
  EXPECT_EQ(take(), (Requests{"hide main"}));

  // The click that blurred the main window does not bring it back.
  showing("main", true);
  // Clicking the icon takes the focus from the main window before the click is reported. A plain
  // toggle would then see a hidden window and show it again. The take() after this drops whatever
  // the blur itself asked for.
  shell::on_window_event(desktop, states, "main", shell::WindowEvent::FocusLost);
  take();
  shell::on_tray_icon_event(desktop, states, {K::Click, B::Left, S::Up});
  EXPECT_EQ(take(), Requests{});
}

TEST(LocalQueue, StatusGoesToMainThenChatWhenEachExists) {
  const base::OrderedJson status = base::OrderedJson::parse(R"({"waiting":[{"id":"a"}],"running":[]})");
  struct Case {
    std::vector<std::string_view> windows;
    Requests requests;
  } cases[] = {
      {{"chat", "main", "quick"}, {"emit main velkin:local-queue", "emit chat velkin:local-queue"}},
      {{"main"}, {"emit main velkin:local-queue"}},
      {{"chat"}, {"emit chat velkin:local-queue"}},
      {{"capture"}, {}},
  };
  for (const Case& c : cases) {
    shell::FakeDesktop desktop;
    for (std::string_view label : c.windows) desktop.add_window(label);  // hidden
    shell::emit_local_queue(desktop, status);
    EXPECT_EQ(desktop.requests(), c.requests);
    for (const auto& message : desktop.messages()) EXPECT_EQ(message.payload, status);
  }
}

}  // namespace
