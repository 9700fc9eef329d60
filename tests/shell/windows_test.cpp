/*
 * The fixture tests put fake windows into a state, call the shell's window functions and compare
 * the recorded requests, in order, with exact lists. Setting up with showing records nothing, and
 * take empties the record as it reads it, so an expectation covers just the steps since the
 * previous take. Time stands still until a test advances the clock, which makes the 300 ms blur
 * limit exact. What one call must remember for a later one, such as a blur hide or how to return
 * from a capture, travels through the state objects in states.
 */
#include "shell/windows.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/json.h"
#include "commands/call.h"
#include "commands/command_table.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using shell::WindowEvent;
using shell::WindowEventResult;
using shell_test::Requests;

using Windows = shell_test::WindowFixture;

TEST(WindowRecency, InstantsLessThanTheWindowAgoOrInTheFutureAreRecent) {
  const base::SteadyTime now(std::chrono::hours(5));
  // The limit is strict: 299,999,999 ns ago is recent, exactly 300 ms ago is not. An instant ahead
  // of now has a negative age, which is also below the limit, so even one hour ahead is recent. An
  // unset instant is not.
  struct Case {
    std::optional<base::SteadyTime> instant;
    bool recent;
  } cases[] = {
      {std::nullopt, false},   {now, true}, {now - 299'999'999ns, true}, {now - 300ms, false},
      {now - 1s, false},       {now + 1ns, true}, {now + 1h, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::is_recent(c.instant, now, 300ms), c.recent)
        << (c.instant ? (now - *c.instant).count() : -1);
  }
}

TEST_F(Windows, TrayClickThatBlurredTheMainWindowDoesNotShowItAgain) {
  showing("main", true);
  EXPECT_EQ(shell::on_window_event(desktop, states, "main", WindowEvent::FocusLost), WindowEventResult::Proceed);
  EXPECT_EQ(take(), (Requests{"hide main"}));

  // At 299 ms the blur hide is still recent, so the click is taken for the one that caused the
  // blur and requests nothing. One millisecond later the age is exactly 300 ms, and the same click
  // shows the window.
  clock.advance(299ms);
  shell::toggle_main_visibility(desktop, states, true);
  EXPECT_EQ(take(), Requests{});

  clock.advance(1ms);
  shell::toggle_main_visibility(desktop, states, true);
  EXPECT_EQ(take(), (Requests{"show main", "focus main"}));
}

TEST_F(Windows, WithHideOnBlurOffTheTrayClickHidesThroughTheToggle) {
  state<shell::HideOnBlur>().set(false);
  showing("main", true);
  shell::on_window_event(desktop, states, "main", WindowEvent::FocusLost);
  EXPECT_EQ(take(), Requests{});
  // The blur hid nothing, so it leaves no instant behind that could make the click below look like
  // part of a blur hide.
  EXPECT_FALSE(state<shell::LastBlurHide>().instant());

  shell::toggle_main_visibility(desktop, states, true);
  EXPECT_EQ(take(), (Requests{"hide main"}));
}

TEST_F(Windows, ToggleOfTheMainWindowWithUnreadableState) {
  // Visible and unfocused: brought forward; visible with unreadable focus:
  // hidden; unreadable visibility: treated as hidden, so shown.
  showing("main");
  shell::toggle_main_visibility(desktop, states, false);
  EXPECT_EQ(take(), (Requests{"show main", "focus main"}));

  desktop.add_window("main").focus_fails = true;
  shell::toggle_main_visibility(desktop, states, false);
  EXPECT_EQ(take(), (Requests{"hide main"}));

  // Assigning a whole window resets the fields not named, so the unreadable focus of the previous
  // step is gone. The window is in fact visible, yet it is shown again, because the failed read
  // counts as hidden.
  desktop.add_window("main") = {.visible = true, .visibility_fails = true};
  shell::toggle_main_visibility(desktop, states, false);
  EXPECT_EQ(take(), (Requests{"show main", "focus main"}));

  desktop.remove_window("main");
  shell::toggle_main_visibility(desktop, states, false);
  EXPECT_EQ(take(), Requests{});
}

TEST_F(Windows, NativeDialogKeepsTheMainWindowUpThroughItsBlur) {
  showing("main", true);
  {
    // The guard lives only inside this block. While it does, losing focus hides nothing; once it
    // is gone, the same event hides the window.
    shell::NativeDialogOpen::Scope dialog(state<shell::NativeDialogOpen>());
    shell::on_window_event(desktop, states, "main", WindowEvent::FocusLost);
    EXPECT_EQ(take(), Requests{});
  }
  EXPECT_EQ(state<shell::NativeDialogOpen>().count(), 0u);
  shell::on_window_event(desktop, states, "main", WindowEvent::FocusLost);
  EXPECT_EQ(take(), (Requests{"hide main"}));
}

TEST_F(Windows, FocusLostByEachWindow) {
  state<shell::HideOnBlur>().set(false);  // applies to the main window only
  for (const char* label : {"capture", "chat", "other"}) showing(label);
  shell::on_window_event(desktop, states, "capture", WindowEvent::FocusLost);
  shell::on_window_event(desktop, states, "chat", WindowEvent::FocusLost);
  shell::on_window_event(desktop, states, "other", WindowEvent::FocusLost);
  shell::on_window_event(desktop, states, "main", WindowEvent::FocusGained);
  shell::on_window_event(desktop, states, "capture", WindowEvent::Other);
  // One list for five events: only the capture panel answers its blur, and it does so with the
  // setting off. The chat window, an unknown label, a focus gain and an unrelated event add
  // nothing.
  EXPECT_EQ(take(), (Requests{"hide capture"}));
}

// The window stays alive and is hidden; the chat window's page also hears
// it, so its conversation can go back to the main window.
TEST_F(Windows, CloseRequestsAreRefusedAndHideTheWindow) {
  struct Case {
    const char* label;
    Requests requests;
  } cases[] = {
      {"chat", {"hide chat", "emit chat velkin:chat-window-regroup"}},
      {"main", {"hide main"}},
      {"capture", {"hide capture"}},
      {"quick", {"hide quick"}},
  };
  for (const Case& c : cases) {
    showing(c.label);
    EXPECT_EQ(shell::on_window_event(desktop, states, c.label, WindowEvent::CloseRequested),
              WindowEventResult::PreventClose);
    EXPECT_EQ(take(), c.requests) << c.label;
    EXPECT_FALSE(desktop.visible(c.label)) << c.label;
  }
  // Chat is the only case that emits, so the front message is its regroup event, sent with a null
  // payload.
  EXPECT_TRUE(desktop.messages().front().payload.is_null());
}

TEST_F(Windows, PanelsAreCentredOnTheMonitorUnderThePointer) {
  // Each monitor is x, y, width, height. The panel goes to the monitor's origin plus half the
  // space left over: for the default 800 by 600 panel on the third monitor, 1920 + (2560 - 800) /
  // 2 = 2800 and (1440 - 600) / 2 = 420.
  const std::vector<shell::Monitor> monitors = {
      {-1280, -200, 1280, 1024}, {0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {0, 1080, 1000, 700}};
  // Right and bottom edges lie outside: 1920 + 2560 = 4480 and 1080 + 700 = 1780 hit no monitor. A
  // panel larger than its monitor overhangs it, with halves cut toward zero: (1000 - 1201) / 2 is
  // -100, and 1080 + (700 - 801) / 2 is 1030. Without a pointer, a size or a matching monitor the
  // panel is centred by the desktop; a move that fails is followed by the same request.
  struct Case {
    std::optional<shell::PointerPosition> pointer;
    shell::FakeDesktop::Window window;
    Requests requests;
  } cases[] = {
      {shell::PointerPosition{2000.5, 100}, {}, {"move capture 2800 420"}},
      {shell::PointerPosition{1920, 50}, {}, {"move capture 2800 420"}},      // left edge is inside
      {shell::PointerPosition{1919.99, 50}, {}, {"move capture 560 240"}},   // right edge is outside
      {shell::PointerPosition{-1, 0}, {}, {"move capture -1040 12"}},
      {shell::PointerPosition{4480, 10}, {}, {"center capture"}},  // no monitor right of the last edge
      {shell::PointerPosition{500, 1780}, {}, {"center capture"}},
      {shell::PointerPosition{10, 1100}, {.outer_size = shell::PhysicalSize{1201, 801}}, {"move capture -100 1030"}},
      {std::nullopt, {}, {"center capture"}},
      {shell::PointerPosition{10, 10}, {.outer_size = std::nullopt}, {"center capture"}},
      {shell::PointerPosition{10, 10}, {.move_fails = true}, {"move capture 560 240", "center capture"}},
  };
  desktop.set_monitors(monitors);
  for (const Case& c : cases) {
    // The whole window is replaced, so an unreadable size or a failing move does not carry over to
    // the next case.
    desktop.add_window("capture") = c.window;
    desktop.set_pointer(c.pointer);
    shell::place_panel_on_pointer_screen(desktop, "capture");
    EXPECT_EQ(take(), c.requests) << (c.pointer ? c.pointer->x : -1) << "," << (c.pointer ? c.pointer->y : -1);
  }
}

TEST_F(Windows, CaptureFromAnotherApplicationGivesControlBackAndReshowsMain) {
  showing("main");  // visible, the user is in another application
  desktop.set_pointer(std::nullopt);
  shell::summon_capture_panel(desktop, states);
  // Main is visible without focus, which is read as the user being elsewhere, so it is hidden
  // before the panel appears and marked to be shown again. With no pointer the panel is centred.
  EXPECT_EQ(take(), (Requests{"hide main", "center capture", "show capture", "focus capture",
                              "emit capture velkin:capture-show"}));
  EXPECT_EQ(state<shell::CaptureReturn>().get(), (shell::CaptureReturn::Flags{.refocus = false, .reshow_main = true}));
  EXPECT_EQ(state<shell::LastPanelSummon>().instant(), clock.steady_now());

  shell::finish_capture_window(desktop, states);
  // The application is hidden before main is shown, and main gets no focus request, so bringing it
  // back does not take control from the other application.
  EXPECT_EQ(take(), (Requests{"hide capture", "hide_application", "show main"}));
  EXPECT_FALSE(desktop.focused_window());
  EXPECT_EQ(state<shell::CaptureReturn>().get().reshow_main, true) << "read, not cleared";
}

TEST_F(Windows, CaptureOverAFocusedMainWindowLeavesItAlone) {
  showing("main", true);
  shell::summon_capture_panel(desktop, states);
  // A focused main means the user is already in this application, so main is not hidden first, and
  // finishing hides the panel without hiding the application.
  EXPECT_EQ(take(), (Requests{"center capture", "show capture", "focus capture", "emit capture velkin:capture-show"}));
  shell::finish_capture_window(desktop, states);
  EXPECT_EQ(take(), (Requests{"hide capture"}));
}

TEST_F(Windows, CaptureSummonToggles) {
  showing("main");
  shell::summon_capture_panel(desktop, states);
  auto flags = state<shell::CaptureReturn>().get();
  auto summoned = state<shell::LastPanelSummon>().instant();
  take();
  // With the clock moved, a rewritten summon instant would differ from the saved one; otherwise
  // the comparison below would prove nothing.
  clock.advance(5s);
  shell::summon_capture_panel(desktop, states);
  EXPECT_EQ(take(), (Requests{"hide capture"}));
  // Main is already hidden by now, so flags worked out afresh could forget to show it again. The
  // summon that closes the panel keeps those of the one that opened it.
  EXPECT_EQ(state<shell::CaptureReturn>().get(), flags);
  EXPECT_EQ(state<shell::LastPanelSummon>().instant(), summoned);

  desktop.remove_window("capture");
  shell::summon_capture_panel(desktop, states);
  EXPECT_EQ(take(), Requests{});
}

TEST_F(Windows, CorpusChangedGoesToMainThenChatWhenTheyExist) {
  shell::emit_corpus_changed(desktop);
  EXPECT_EQ(take(), (Requests{"emit main velkin:corpus-changed", "emit chat velkin:corpus-changed"}));
  desktop.remove_window("chat");
  shell::emit_corpus_changed(desktop);
  EXPECT_EQ(take(), (Requests{"emit main velkin:corpus-changed"}));
}

TEST_F(Windows, DragEventsOfTheFourWindowsReachTheHandler) {
  std::vector<std::string> seen;
  shell::DragDropHandler handler = [&](shell::Desktop&, std::string_view label, const shell::DragDropEvent& event) {
    seen.push_back(std::string(label) + ":" + std::to_string(event.paths.size()));
  };
  shell::DragDropEvent drop{shell::DragDropEvent::Kind::Drop, {"/tmp/a", "/tmp/b"}, {1, 2}};
  // Labels match exactly, letter case included, so "Main" and the private browser do not reach the
  // handler.
  for (const char* label : {"main", "capture", "quick", "chat", "private-browser", "Main"}) {
    shell::on_webview_event(desktop, label, drop, handler);
  }
  // Calling an empty std::function would throw, so a missing handler must be noticed before the
  // call.
  shell::on_webview_event(desktop, "main", drop, {});
  EXPECT_EQ(seen, (std::vector<std::string>{"main:2", "capture:2", "quick:2", "chat:2"}));
}

TEST_F(Windows, TheNineWindowCommandsReplyNull) {
  commands::CommandTable table;
  shell::register_window_commands(table, desktop);
  EXPECT_TRUE(table.misregistered().empty());
  EXPECT_TRUE(table.duplicates().empty());
  EXPECT_EQ(table.size(), 9u);
  // Runs the handler directly, without a dispatcher, and returns the requests it made. The calls
  // below share one desktop, so each starts from the window state the previous one left.
  auto call = [&](std::string_view name) {
    const commands::CommandTable::Entry* entry = table.find(name);
    EXPECT_TRUE(entry) << name;
    EXPECT_EQ(entry->kind, commands::CommandKind::Sync) << name;
    commands::Call call(desktop, std::string(name), commands::Args(), "main");
    commands::Reply reply = entry->handler(call);
    EXPECT_EQ(reply, commands::Reply(base::OrderedJson(nullptr))) << name;
    return take();
  };
  // The command ignores a recent blur: twice in a row shows, then hides.
  showing("main", true);
  shell::on_window_event(desktop, states, "main", WindowEvent::FocusLost);
  take();
  EXPECT_EQ(call("toggle_main_window"), (Requests{"show main", "focus main"}));
  EXPECT_EQ(call("toggle_main_window"), (Requests{"hide main"}));
  EXPECT_EQ(call("show_main_window"), (Requests{"show main", "focus main"}));
  EXPECT_EQ(call("hide_main_window"), (Requests{"hide main"}));
  EXPECT_EQ(call("show_chat_window"),
            (Requests{"show chat", "unminimize chat", "focus chat", "emit chat velkin:chat-window-show"}));
  EXPECT_EQ(call("hide_chat_window"), (Requests{"hide chat"}));
  EXPECT_EQ(call("hide_capture_window"), (Requests{"hide capture"}));
  // No summon has run, so the return flags hold their starting values: control is handed back, but
  // main is not shown again.
  EXPECT_EQ(call("finish_capture_window"), (Requests{"hide capture", "hide_application"}));
  // Only the last request is compared, which leaves the panel's placement out of this test.
  EXPECT_EQ(call("toggle_quick_window").back(), "emit quick velkin:quick-show");
  EXPECT_EQ(call("hide_quick_window").front(), "hide quick");

  // Without any window, every command still replies null and touches no
  // window; handing control back still hides the application.
  for (const char* label : {"main", "capture", "quick", "chat"}) desktop.remove_window(label);
  // Walking the table's own names holds a newly registered command to the same rule.
  for (std::string_view name : table.names()) {
    Requests expected;
    if (name == "finish_capture_window" || name == "hide_quick_window") expected = {"hide_application"};
    EXPECT_EQ(call(name), expected) << name;
  }
}

}  // namespace
