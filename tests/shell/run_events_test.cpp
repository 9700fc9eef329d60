/*
 * Checks how the application answers run events, using a fake desktop and a clock the test moves
 * by hand. A reopen sends main an open request in every case here, and shows and focuses main
 * first only if no window is visible and no panel was summoned in the last two seconds. Each
 * reopen also clears the summon time, so the state left by one event affects the next. The exit
 * events instead call the stop callback passed in.
 */
#include "shell/run_events.h"
#include "shell/window_states.h"

#include <gtest/gtest.h>

#include <chrono>

#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using shell::RunEvent;
using shell_test::Requests;

using RunEvents = shell_test::WindowFixture;

const RunEvent kReopen{RunEvent::Kind::Reopen, false};
const Requests kShowMain{"show main", "focus main", "emit main velkin:open-request"};
const Requests kOnlyOpenRequest{"emit main velkin:open-request"};

// A window whose visibility cannot be read counts as hidden, so main is shown. With main removed,
// the open request is still emitted, but nothing is shown or focused.
TEST(RunEventsReopen, ShowsMainOnlyWhenNothingShowsAndNoPanelWasJustSummoned) {
  struct Case {
    const char* name;
    std::function<void(shell_test::WindowWorld&)> setup;
    bool platform_has_visible;
    Requests requests;
  } cases[] = {
      {"everything hidden", [](shell_test::WindowWorld&) {}, false, kShowMain},
      {"quick visible", [](shell_test::WindowWorld& t) { t.showing("quick"); }, false, kOnlyOpenRequest},
      {"chat visible", [](shell_test::WindowWorld& t) { t.showing("chat"); }, false, kOnlyOpenRequest},
      {"main visible", [](shell_test::WindowWorld& t) { t.showing("main", true); }, false, kOnlyOpenRequest},
      {"platform reports a visible window", [](shell_test::WindowWorld&) {}, true, kOnlyOpenRequest},
      {"panel summoned 1.999 s ago",
       [](shell_test::WindowWorld& t) {
         // Together with the next case this fixes the limit: 1999 ms after the summon main stays
         // hidden, and at exactly 2 s it is shown.
         t.state<shell::LastPanelSummon>().stamp();
         t.clock.advance(1999ms);
       },
       false, kOnlyOpenRequest},
      {"panel summoned 2 s ago",
       [](shell_test::WindowWorld& t) {
         t.state<shell::LastPanelSummon>().stamp();
         t.clock.advance(2s);
       },
       false, kShowMain},
      {"visibility of quick unreadable",
       [](shell_test::WindowWorld& t) { t.desktop.add_window("quick") = {.visible = true, .visibility_fails = true}; },
       false, kShowMain},
      {"no main window", [](shell_test::WindowWorld& t) { t.desktop.remove_window("main"); }, false, kOnlyOpenRequest},
  };
  for (const Case& c : cases) {
    shell_test::WindowWorld t;
    c.setup(t);
    // Drops whatever the setup requested, leaving only the requests of the reopen.
    t.take();
    shell::on_run_event(t.desktop, t.states, {RunEvent::Kind::Reopen, c.platform_has_visible});
    EXPECT_EQ(t.take(), c.requests) << c.name;
    EXPECT_FALSE(t.state<shell::LastPanelSummon>().instant()) << c.name << ": the summon is consumed";
    EXPECT_TRUE(t.desktop.messages().back().payload.is_null()) << c.name;
  }
}

// Both reopens come 500 ms after the summon, so only its consumption by the first can explain why
// the second shows main.
TEST_F(RunEvents, SecondReopenWithinTwoSecondsFindsTheSummonConsumed) {
  state<shell::LastPanelSummon>().stamp();
  clock.advance(500ms);
  shell::on_run_event(desktop, states, kReopen);
  EXPECT_EQ(take(), kOnlyOpenRequest);
  shell::on_run_event(desktop, states, kReopen);
  EXPECT_EQ(take(), kShowMain);
}

// Visible main already decides the outcome, yet the summon must still be cleared, or it would hold
// back a later reopen.
TEST_F(RunEvents, MainVisibleReopenStillConsumesTheSummon) {
  showing("main", true);
  state<shell::LastPanelSummon>().stamp();
  shell::on_run_event(desktop, states, kReopen);
  EXPECT_EQ(take(), kOnlyOpenRequest);
  EXPECT_FALSE(state<shell::LastPanelSummon>().instant());
}

TEST_F(RunEvents, BothExitEventsStopTheBriefSchedulerAndNothingElseActs) {
  int stops = 0;
  auto stop = [&] { ++stops; };
  shell::on_run_event(desktop, states, {RunEvent::Kind::ExitRequested}, stop);
  shell::on_run_event(desktop, states, {RunEvent::Kind::Exit}, stop);
  shell::on_run_event(desktop, states, {RunEvent::Kind::Other}, stop);
  // ExitRequested and Exit each call stop, so a full shutdown may call it twice; Other does not.
  EXPECT_EQ(stops, 2);
  shell::on_run_event(desktop, states, {RunEvent::Kind::Exit});  // a build without the brief
  EXPECT_EQ(take(), Requests{});
  EXPECT_FALSE(desktop.exit_status());
}

}  // namespace
