/*
 * Checks how the quick panel takes control from whatever was in front and hands it back, against a
 * fake desktop that records requests as short strings. Opening the panel hides main and chat when
 * neither has the focus and notes this in a QuickReturn record. Hiding it, or a delayed check
 * after it loses the focus, reads that record to reshow and refocus windows. take() empties the
 * request list, so an expectation covers just what was requested since the previous take().
 */
#include "shell/quick_window.h"

#include <gtest/gtest.h>

#include <chrono>

#include "shell/windows.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using shell::quick_window::QuickReturn;
using shell_test::Requests;

using QuickWindow = shell_test::WindowFixture;

TEST_F(QuickWindow, RememberReturnDecidesWhereControlGoesBack) {
  // A record holds, in order, the window to return to, whether control came from main or chat, the
  // reshow marks for main and chat, and the generation. Focus on "capture" counts as coming from
  // elsewhere, so a visible chat is still hidden and marked.
  struct Case {
    const char* name;
    bool main_visible;
    bool chat_visible;
    std::optional<std::string> focused;
    Requests hidden;
    QuickReturn::Record record;
  } cases[] = {
      {"from another application", true, true, std::nullopt, {"hide main", "hide chat"},
       {std::nullopt, false, true, true, 1}},
      {"from main", true, true, "main", {}, {"main", true, false, false, 1}},
      {"from chat", true, true, "chat", {}, {"chat", true, false, false, 1}},
      {"main visible alone", true, false, std::nullopt, {"hide main"}, {std::nullopt, false, true, false, 1}},
      {"focus on another window", false, true, "capture", {"hide chat"}, {std::nullopt, false, false, true, 1}},
      {"nothing showing", false, false, std::nullopt, {}, {std::nullopt, false, false, false, 1}},
  };
  // Each case builds its own desktop instead of using the fixture's, so the generation starts
  // afresh and is 1 after the single call.
  for (const Case& c : cases) {
    shell::FakeDesktop fresh;
    ASSERT_TRUE(shell::register_shell_states(fresh.states()));
    fresh.add_app_windows();
    fresh.add_window("main").visible = c.main_visible;
    fresh.add_window("chat").visible = c.chat_visible;
    fresh.set_focused(c.focused);
    shell::quick_window::remember_return(fresh, fresh.states());
    EXPECT_EQ(fresh.requests(), c.hidden) << c.name;
    EXPECT_EQ(fresh.states().find<QuickReturn>()->snapshot(), c.record) << c.name;
  }
}

// The second call finds main already hidden by the first. Taking the marks from current visibility
// alone would lose reshow_main, and main would then stay hidden when the panel closes. The
// generation counts both calls.
TEST_F(QuickWindow, HiddenWindowsKeepTheirReshowMarkAcrossOpenings) {
  showing("main");
  shell::quick_window::remember_return(desktop, states);
  shell::quick_window::remember_return(desktop, states);  // main is hidden now
  auto record = state<QuickReturn>().snapshot();
  EXPECT_TRUE(record.reshow_main);
  EXPECT_EQ(record.generation, 2u);
}

TEST_F(QuickWindow, PlacedOnlyAtItsFirstShowing) {
  desktop.set_monitors({{0, 0, 1920, 1080}});
  desktop.set_pointer(shell::PointerPosition{100, 100});
  shell::quick_window::toggle(desktop, states);
  EXPECT_EQ(take(), (Requests{"move quick 560 240", "show quick",
                              "focus quick", "emit quick velkin:quick-show"}));
  // The placed flag outlives the hide below, which is why the third toggle requests no move
  // although the pointer is by then elsewhere.
  EXPECT_TRUE(state<shell::quick_window::QuickPlaced>().placed());
  // Opening stamps the summon time that the reopen handling later consults.
  EXPECT_EQ(state<shell::LastPanelSummon>().instant(), clock.steady_now());

  shell::quick_window::toggle(desktop, states);  // visible and focused: hides
  EXPECT_EQ(take().front(), "hide quick");
  desktop.set_pointer(shell::PointerPosition{1500, 900});
  shell::quick_window::toggle(desktop, states);
  EXPECT_EQ(take(), (Requests{"show quick", "focus quick", "emit quick velkin:quick-show"}));
}

// Bringing the panel forward still records where to return, hence generation 1, but it is no new
// summon: no quick-show event is sent and no summon time is stamped.
TEST_F(QuickWindow, VisibleButUnfocusedPanelIsBroughtForwardWithoutEvent) {
  showing("quick");
  shell::quick_window::toggle(desktop, states);
  EXPECT_EQ(take(), (Requests{"show quick", "focus quick"}));
  EXPECT_EQ(state<QuickReturn>().snapshot().generation, 1u);
  EXPECT_FALSE(state<shell::LastPanelSummon>().instant());
}

// With another application to return to, the whole application is hidden first and its windows are
// reshown after that. With main or chat to return to, a focus request follows only if some window
// was reshown.
TEST_F(QuickWindow, HideHandsControlBack) {
  struct Case {
    const char* name;
    QuickReturn::Record record;
    Requests after_hiding;
  } cases[] = {
      {"to another application", {std::nullopt, false, true, true, 0}, {"hide_application", "show main", "show chat"}},
      {"to another application, nothing hidden", {std::nullopt, false, false, false, 0}, {"hide_application"}},
      {"to chat, main reshown", {"chat", true, true, false, 0}, {"show main", "focus chat"}},
      {"to main, nothing hidden", {"main", true, false, false, 0}, {}},
  };
  for (const Case& c : cases) {
    state<QuickReturn>().with([&](QuickReturn::Record& record) { record = c.record; });
    showing("quick", true);
    shell::quick_window::hide(desktop, states);
    Requests expected{"hide quick"};
    expected.insert(expected.end(), c.after_hiding.begin(), c.after_hiding.end());
    EXPECT_EQ(take(), expected) << c.name;
    // Hiding clears the record and moves the generation on, here from 0 to 1, so old marks cannot
    // reshow windows a second time.
    EXPECT_EQ(state<QuickReturn>().snapshot(), (QuickReturn::Record{.generation = 1})) << c.name;
  }
}

TEST_F(QuickWindow, BlurFromAnotherApplicationRestoresTheWindowsAfterTheDelay) {
  showing("main");
  showing("chat");
  shell::quick_window::toggle(desktop, states);
  EXPECT_EQ(take(), (Requests{"hide main", "hide chat", "center quick", "show quick", "focus quick",
                              "emit quick velkin:quick-show"}));

  // The focus must really have moved before the event is sent, because a FocusLost for a panel
  // that still has the focus is ignored.
  desktop.set_focused(std::nullopt);  // the user clicks back into the other application
  shell::on_window_event(desktop, states, "quick", shell::WindowEvent::FocusLost);
  EXPECT_EQ(take(), (Requests{"hide quick"}));
  ASSERT_EQ(blur_checks.size(), 1u);

  auto before = clock.steady_now();
  run_blur_checks();
  // The panel hides at once, but the windows come back only when the check runs, 150 ms later on
  // the test clock.
  EXPECT_EQ(clock.steady_now() - before, 150ms);
  EXPECT_EQ(take(), (Requests{"hide_application", "show main", "show chat"}));
  auto record = state<QuickReturn>().snapshot();
  // The check uses up the marks but leaves the generation at 1, unlike a direct hide, which
  // advances it.
  EXPECT_EQ(record, (QuickReturn::Record{.generation = 1}));
}

TEST_F(QuickWindow, BlurCheckRefocusesTheWindowThatHasTheKeyboard) {
  showing("chat");
  shell::quick_window::toggle(desktop, states);
  desktop.set_focused("main");
  shell::on_window_event(desktop, states, "quick", shell::WindowEvent::FocusLost);
  take();
  run_blur_checks();
  // Main has the keyboard, so the application is not hidden, and main is focused after chat is
  // reshown so that it ends up with the focus.
  EXPECT_EQ(take(), (Requests{"show chat", "focus main"}));
}

// The check queued by the first blur is still pending when the panel opens again. If it acted, it
// would bring main and chat back while the panel is in use.
TEST_F(QuickWindow, ReopenedWithinTheDelayTheBlurCheckDoesNothing) {
  showing("main");
  showing("chat");
  shell::quick_window::toggle(desktop, states);
  desktop.set_focused(std::nullopt);
  shell::on_window_event(desktop, states, "quick", shell::WindowEvent::FocusLost);
  shell::quick_window::toggle(desktop, states);
  EXPECT_EQ(take().back(), "emit quick velkin:quick-show");
  run_blur_checks();
  EXPECT_EQ(take(), Requests{});

  // The marks left by the first opening survive the second, so the hide
  // still brings both windows back.
  shell::quick_window::hide(desktop, states);
  EXPECT_EQ(take(), (Requests{"hide quick", "hide_application", "show main", "show chat"}));
}

TEST_F(QuickWindow, BlurOfAPanelThatStillHasFocusIsIgnored) {
  showing("quick", true);
  shell::on_window_event(desktop, states, "quick", shell::WindowEvent::FocusLost);
  EXPECT_EQ(take(), Requests{});
  EXPECT_TRUE(blur_checks.empty());
}

}  // namespace
