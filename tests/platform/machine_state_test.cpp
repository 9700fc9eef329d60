// The machine readings behind the organizer's work gate: mains power and heat
// from a tree of sysfs texts, logind's idle hint, and the time limit that
// keeps a hanging reading from holding its caller.
#include "platform/machine_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/deadline_call.h"
#include "platform/idle_probe.h"
#include "platform/power_probe.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A sysfs stand-in: files by absolute path; a folder lists the first
// components below it.
platform::SysTree tree_of(std::map<std::string, std::string> files) {
  // The map is held in shared ownership because both lambdas read it after this function has
  // returned, so copies of the tree keep seeing the same files.
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(files));
  platform::SysTree tree;
  tree.list = [shared](const fs::path& dir) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> names;
    const std::string prefix = dir.string() + "/";
    bool any = false;
    for (const auto& [path, text] : *shared) {
      if (!path.starts_with(prefix)) continue;
      any = true;
      // For "/sys/class/power_supply/AC/type" the name runs from the end of the prefix to the next
      // slash, giving "AC". A file directly in the folder has no further slash; the count is then
      // huge and substr cuts it to the rest of the path.
      std::string name = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
      // The map is sorted, so all paths below "AC/" come one after another, and comparing with the
      // last name is enough to list each folder once.
      if (names.empty() || names.back() != name) names.push_back(name);
    }
    // A folder with no path below it counts as missing and answers none, not an empty list; the
    // first case of both tables depends on that difference.
    if (!any && !shared->contains(dir.string() + "/.")) return std::nullopt;
    return names;
  };
  // An attribute that a case leaves out reads as none. Most cases give no "present" or "scope", so
  // a probe has to take a missing file as ordinary.
  tree.read = [shared](const fs::path& file) -> std::optional<std::string> {
    auto it = shared->find(file.string());
    if (it == shared->end()) return std::nullopt;
    return it->second;
  };
  return tree;
}

constexpr const char* kPs = "/sys/class/power_supply";

// An online supply of type Mains or USB decides for mains, even while a battery reports
// Discharging. Without one, only a discharging battery of the machine itself gives false: a
// battery with scope Device or with present 0 does not count, and a full one leaves the answer
// true.
TEST(MachinePower, MainsOnlineBatteryDischargingOrNoBattery) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::optional<bool> mains;
  };
  // The first two cases differ only in the "/." entry, which makes the folder exist: no folder
  // means the power source is unknown, while a folder without supplies means mains. The values end
  // in a newline, as sysfs writes them, so the probe must strip it before comparing.
  const std::vector<Case> cases = {
      {"no supplies listed at all", {}, std::nullopt},
      {"desktop without supplies", {{"/sys/class/power_supply/.", ""}}, true},
      {"adapter online",
       {{"/sys/class/power_supply/AC/type", "Mains\n"}, {"/sys/class/power_supply/AC/online", "1\n"},
        {"/sys/class/power_supply/BAT0/type", "Battery\n"}, {"/sys/class/power_supply/BAT0/status", "Discharging\n"}},
       true},
      {"usb-c charger online",
       {{"/sys/class/power_supply/ucsi/type", "USB\n"}, {"/sys/class/power_supply/ucsi/online", "1\n"},
        {"/sys/class/power_supply/BAT0/type", "Battery\n"}, {"/sys/class/power_supply/BAT0/status", "Charging\n"}},
       true},
      {"on battery",
       {{"/sys/class/power_supply/AC/type", "Mains\n"}, {"/sys/class/power_supply/AC/online", "0\n"},
        {"/sys/class/power_supply/BAT0/type", "Battery\n"}, {"/sys/class/power_supply/BAT0/status", "Discharging\n"}},
       false},
      {"battery full without an adapter entry",
       {{"/sys/class/power_supply/BAT0/type", "Battery\n"}, {"/sys/class/power_supply/BAT0/status", "Full\n"}},
       true},
      {"only a mouse battery discharging",
       {{"/sys/class/power_supply/hid-mouse/type", "Battery\n"},
        {"/sys/class/power_supply/hid-mouse/scope", "Device\n"},
        {"/sys/class/power_supply/hid-mouse/status", "Discharging\n"}},
       true},
      {"battery slot empty",
       {{"/sys/class/power_supply/BAT1/type", "Battery\n"}, {"/sys/class/power_supply/BAT1/present", "0\n"},
        {"/sys/class/power_supply/BAT1/status", "Discharging\n"}},
       true},
  };
  for (const Case& c : cases) {
    // Optionals are compared whole, so an unknown reading cannot pass for "on battery": none is
    // not equal to false.
    EXPECT_EQ(platform::read_mains_power(tree_of(c.files), kPs), c.mains) << c.name;
  }
}

// The first value is the percentage of processor speed left, 100 - 100 * cur_state / max_state,
// and the lowest device wins. In the throttled case 2 of 10 leaves 80 and 3 of 4 leaves 25, so 25
// is expected; the fan at 5 of 5 would leave 0 if it were counted.
TEST(MachineHeat, ProcessorCoolingAndTripPoints) {
  const std::string t = "/sys/class/thermal/";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    // None here means that nothing could be listed. A listed tree without a usable cooling device
    // still gives a reading, with none only in place of its percentage.
    std::optional<platform::HeatReading> heat;
  };
  // Temperatures are in thousandths of a degree Celsius. A zone is hot from its trip point on,
  // equality included: 90000 against a passive trip of 90000 gives true. An active trip only
  // starts a fan, so 60000 over an active 50000 stays false. The disabled zone is far above its
  // hot trip and still must not count, and a cur_state of "x" drops that device without failing
  // the reading.
  const std::vector<Case> cases = {
      {"nothing listed", {}, std::nullopt},
      {"cool machine",
       {{t + "cooling_device0/type", "Processor\n"}, {t + "cooling_device0/cur_state", "0\n"},
        {t + "cooling_device0/max_state", "10\n"}, {t + "thermal_zone0/temp", "45000\n"},
        {t + "thermal_zone0/trip_point_0_type", "passive\n"}, {t + "thermal_zone0/trip_point_0_temp", "95000\n"}},
       platform::HeatReading{100, false}},
      {"throttled processor, fan cooling ignored",
       {{t + "cooling_device0/type", "Processor\n"}, {t + "cooling_device0/cur_state", "2\n"},
        {t + "cooling_device0/max_state", "10\n"}, {t + "cooling_device1/type", "cpufreq-cpu0\n"},
        {t + "cooling_device1/cur_state", "3\n"}, {t + "cooling_device1/max_state", "4\n"},
        {t + "cooling_device2/type", "Fan\n"}, {t + "cooling_device2/cur_state", "5\n"},
        {t + "cooling_device2/max_state", "5\n"}},
       platform::HeatReading{25, false}},
      {"zone at its passive trip point; active trips are fans",
       {{t + "thermal_zone1/temp", "90000\n"}, {t + "thermal_zone1/trip_point_0_type", "active\n"},
        {t + "thermal_zone1/trip_point_0_temp", "50000\n"}, {t + "thermal_zone1/trip_point_1_type", "passive\n"},
        {t + "thermal_zone1/trip_point_1_temp", "90000\n"}},
       platform::HeatReading{std::nullopt, true}},
      {"only an active trip passed",
       {{t + "thermal_zone1/temp", "60000\n"}, {t + "thermal_zone1/trip_point_0_type", "active\n"},
        {t + "thermal_zone1/trip_point_0_temp", "50000\n"}},
       platform::HeatReading{std::nullopt, false}},
      {"disabled zone and unreadable values skipped",
       {{t + "thermal_zone0/mode", "disabled\n"}, {t + "thermal_zone0/temp", "99000\n"},
        {t + "thermal_zone0/trip_point_0_type", "hot\n"}, {t + "thermal_zone0/trip_point_0_temp", "1000\n"},
        {t + "cooling_device0/type", "Processor\n"}, {t + "cooling_device0/cur_state", "x\n"},
        {t + "cooling_device0/max_state", "10\n"}},
       platform::HeatReading{std::nullopt, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::read_heat(tree_of(c.files), "/sys/class/thermal"), c.heat) << c.name;
  }
}

TEST(MachineIdle, LogindHintMeaning) {
  // Without the hint the session is in use, so the answer is zero although 95 seconds lie between
  // the two times.
  EXPECT_EQ(platform::logind_idle_from(false, 5'000'000, 100'000'000), 0ms);
  // Both times are in microseconds: 100,000,000 - 40,000,000 is 60,000,000, or 60,000 ms of
  // idling.
  EXPECT_EQ(platform::logind_idle_from(true, 40'000'000, 100'000'000), 60'000ms);
  // A hint without a start time gives no length of idling; subtracting anyway would claim 100
  // seconds.
  EXPECT_EQ(platform::logind_idle_from(true, 0, 100'000'000), std::nullopt);
  // A start later than now is held at zero instead of giving a negative or wrapped span.
  EXPECT_EQ(platform::logind_idle_from(true, 200'000'000, 100'000'000), 0ms);
}

// The gate waits for a reading only up to the limit. A reading that overruns keeps running after
// its caller has been answered, and the gate stays busy until it ends, so a stuck source costs one
// running reading however often it is asked.
TEST(MachineDeadline, AHangingReadingAnswersNoneAndIsNotStartedTwice) {
  platform::DeadlineGate gate;
  EXPECT_EQ(gate.call<int>(1000ms, [] { return std::optional<int>(7); }), 7);

  auto release = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> started{0};
  // The reading outlives the call that started it and refers to a local counter, so the test must
  // wait for the gate to be free before it returns.
  auto hanging = [release, &started]() -> std::optional<int> {
    ++started;
    while (!*release) std::this_thread::sleep_for(1ms);
    return 1;
  };
  EXPECT_EQ(gate.call<int>(20ms, hanging), std::nullopt);
  EXPECT_TRUE(gate.busy());
  EXPECT_EQ(gate.call<int>(1000ms, hanging), std::nullopt);
  // A refused call and one that timed out both answer none; only the count shows that the second
  // call never started the reading.
  EXPECT_EQ(started, 1);
  *release = true;
  while (gate.busy()) std::this_thread::sleep_for(1ms);
  // The gate takes work again once the old reading has ended, and the late 1 of that reading must
  // not turn up as this call's answer.
  EXPECT_EQ(gate.call<int>(1000ms, [] { return std::optional<int>(8); }), 8);
}

TEST(MachineSystem, ReadingsOfThisMachineReturnWithinTheirLimits) {
  // Whatever this machine has (often no battery, thermal zones or display),
  // each reading answers without hanging its caller.
  auto& machine = platform::system_machine_state();
  (void)machine.on_mains_power();
  (void)machine.heat();
  (void)machine.input_idle_time();
  // No value is checked because they differ between machines; the test fails only through a crash
  // or a call that does not return.
  SUCCEED();
}

}  // namespace
