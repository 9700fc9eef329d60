// The work gate: the cached machine probe and the decision over it, the main
// window and running chats, on fakes.
#include "organizer/work_gate.h"

#include <gtest/gtest.h>

#include "organizer/organizer_handle.h"
#include "platform/machine_state_fake.h"

namespace {

using namespace std::chrono_literals;

// Answers the window questions as told, counting them.
class GateWindows final : public organizer::AppWindows {
 public:
  // The defaults describe a main window that exists, is shown and has the focus, so a test changes
  // only the answer it is about.
  bool exists = true;
  std::optional<bool> visible = true;
  std::optional<bool> focused = true;
  // Counts all three kinds of question together, so one full check of the main window adds 3.
  int questions = 0;

  bool window_exists(std::string_view label) override {
    ++questions;
    // Any label other than "main" is reported as missing, so a check that asked for another window
    // would find none in use.
    return exists && label == "main";
  }
  std::optional<bool> is_visible(std::string_view) override {
    ++questions;
    return visible;
  }
  std::optional<bool> is_focused(std::string_view) override {
    ++questions;
    return focused;
  }
};

// An unknown reading must not block work: three empty readings give on_ac, cool and idle all true.
TEST(WorkGateProbe, ReadingsBecomeFlagsWithPermissiveUnknowns) {
  struct Case {
    std::optional<bool> mains;
    std::optional<platform::HeatReading> heat;
    std::optional<std::chrono::milliseconds> idle_time;
    bool on_ac, cool, idle;
  };
  const platform::HeatReading unthrottled{};
  // The rows sit on both sides of each limit. Idle starts at exactly 60 s, so 59999 ms is still
  // busy; a speed of 80 is cool and 79 is not. With no speed known, the second heat field alone
  // can make the machine count as hot.
  const std::vector<Case> cases = {
      {true, unthrottled, 60s, true, true, true},
      {false, unthrottled, 59999ms, false, true, false},
      {std::nullopt, std::nullopt, std::nullopt, true, true, true},
      {true, platform::HeatReading{100, false}, 0ms, true, true, false},
      {true, platform::HeatReading{80, false}, 0ms, true, true, false},
      {true, platform::HeatReading{79, false}, 0ms, true, false, false},
      {true, platform::HeatReading{std::nullopt, true}, 0ms, true, false, false},
  };
  for (const Case& c : cases) {
    platform::FakeMachineState machine;
    machine.mains = c.mains;
    machine.heat_reading = c.heat;
    machine.idle_time = c.idle_time;
    base::FakeClock clock;
    organizer::PowerProbe probe(machine, clock);
    // The first refresh reads the machine whatever age is passed, since there is no earlier probe
    // to reuse.
    probe.refresh(10s);
    EXPECT_EQ(probe.on_ac, c.on_ac);
    EXPECT_EQ(probe.cool, c.cool);
    EXPECT_EQ(probe.idle, c.idle);
    EXPECT_EQ(probe.probed_at, clock.steady_now());
  }
}

TEST(WorkGateProbe, ProbesAgainOnlyWhenOldEnough) {
  platform::FakeMachineState machine;
  base::FakeClock clock;
  organizer::PowerProbe probe(machine, clock);
  // Before the first probe the flags already permit work, and the empty probed_at marks them as
  // not yet measured.
  EXPECT_TRUE(probe.on_ac && probe.cool && probe.idle);
  EXPECT_FALSE(probe.probed_at);
  probe.refresh(10s);
  // One probe takes three readings: mains, heat and idle time.
  EXPECT_EQ(machine.readings, 3);
  machine.mains = false;
  clock.advance(9s);
  probe.refresh(10s);
  EXPECT_EQ(machine.readings, 3);
  // At 9 s the cached flags stand, so the switch to battery is not seen yet.
  EXPECT_TRUE(probe.on_ac);
  clock.advance(1s);
  probe.refresh(10s);
  // An age equal to the limit counts as old: 9 s + 1 s reaches 10 s and three more readings
  // follow.
  EXPECT_EQ(machine.readings, 6);
  EXPECT_FALSE(probe.on_ac);
  clock.advance(30s);
  probe.refresh(60s);
  // The limit belongs to the call and not to the probe: 30 s is too old for a 10 s limit but fresh
  // enough for 60 s.
  EXPECT_EQ(machine.readings, 6);
}

// Unknown visibility or focus counts as not in use, so a window system that cannot answer does not
// hold work back.
TEST(WorkGateWindows, InUseOnlyWhenShownAndFocused) {
  struct Case {
    bool exists;
    std::optional<bool> visible, focused;
    bool in_use;
  };
  for (const Case& c : {Case{false, true, true, false}, Case{true, false, true, false},
                        Case{true, std::nullopt, true, false}, Case{true, true, false, false},
                        Case{true, true, std::nullopt, false}, Case{true, true, true, true}}) {
    GateWindows windows;
    windows.exists = c.exists;
    windows.visible = c.visible;
    windows.focused = c.focused;
    EXPECT_EQ(organizer::main_window_in_use(windows), c.in_use)
        << c.exists << c.visible.value_or(2) << c.focused.value_or(2);
  }
}

TEST(WorkGateDecision, Table) {
  struct Case {
    const char* name;
    // Any running chat stops work, even a forced run.
    unsigned chats;
    // Forcing overrides battery, heat and a busy user, but not a chat.
    bool forced;
    bool mains;
    std::uint32_t speed;
    std::chrono::milliseconds idle_time;
    // A busy user blocks work only when this is true as well: with 0 ms idle and the window not in
    // use, work goes ahead.
    bool window_in_use;
    bool work;
  };
  const std::vector<Case> cases = {
      {"idle on mains", 0, false, true, 100, 60s, true, true},
      {"away from the window", 0, false, true, 100, 0ms, false, true},
      {"user at the window", 0, false, true, 100, 59s, true, false},
      {"battery", 0, false, false, 100, 60s, false, false},
      {"hot", 0, false, true, 79, 60s, false, false},
      {"forced on battery, hot, user working", 0, true, false, 50, 0ms, true, true},
      {"chat running", 1, false, true, 100, 60s, false, false},
      {"chat running beats forced", 2, true, true, 100, 60s, false, false},
  };
  for (const Case& c : cases) {
    platform::FakeMachineState machine;
    machine.mains = c.mains;
    machine.heat_reading = platform::HeatReading{c.speed, false};
    machine.idle_time = c.idle_time;
    base::FakeClock clock;
    organizer::PowerProbe probe(machine, clock);
    GateWindows windows;
    // The window's other two answers stay true, so focus alone decides whether it is in use.
    windows.focused = c.window_in_use;
    organizer::OrganizerHandle handle;
    handle.inner().foreground_uses = c.chats;
    EXPECT_EQ(organizer::should_work_now(probe, windows, handle, c.forced), c.work) << c.name;
    // The probe and the windows are asked whatever rule decides.
    EXPECT_EQ(machine.readings, 3) << c.name;
    // Three questions are expected even in rows where a chat or the battery already settles the
    // answer, so the checks must not be short-circuited.
    EXPECT_EQ(windows.questions, 3) << c.name;
  }
}

TEST(WorkGateDecision, UsesTheCachedProbeForTenSeconds) {
  platform::FakeMachineState machine;
  base::FakeClock clock;
  organizer::PowerProbe probe(machine, clock);
  GateWindows windows;
  organizer::OrganizerHandle handle;
  // With the window out of focus the idle time has no say, which leaves the mains reading to
  // change the result.
  windows.focused = false;
  EXPECT_TRUE(organizer::should_work_now(probe, windows, handle, false));
  machine.mains = false;
  clock.advance(9s);
  EXPECT_TRUE(organizer::should_work_now(probe, windows, handle, false));
  clock.advance(1s);
  // The probe is now 10 s old, so it is taken again and the battery is noticed.
  EXPECT_FALSE(organizer::should_work_now(probe, windows, handle, false));
}

}  // namespace
