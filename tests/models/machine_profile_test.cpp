// The machine profile from fixture /proc texts and a fixed free-space probe.
#include "models/machine_profile.h"

#include <gtest/gtest.h>

#include <map>

#include "base/json.h"
#include "support/scoped_env.h"

namespace {

// Captures the map by value, so the reader stays valid after this call returns. A path that isn't
// in the map reads as a missing file.
models::SystemTextReader fixture_texts(std::map<std::string, std::string> files) {
  return [files](const std::filesystem::path& path) -> std::optional<std::string> {
    auto it = files.find(path.string());
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
}

TEST(MachineProfile, FromProcTexts) {
  testing_support::ScopedEnv env;
  // The probed folder is built from HOME, so a fixed value makes the path checked at the end
  // predictable.
  env.set("HOME", "/home/someone");
  std::filesystem::path asked;
  auto probe = [&](const std::filesystem::path& p) -> std::optional<std::uint64_t> {
    asked = p;
    return 250000000ull * 1024;  // 250,000,000 free 1024-byte blocks
  };
  // The core count is the number of "processor" entries, here 2. Memory is 16777216 / 1048576 =
  // 16.0, while disk space counts a million 1024-byte blocks as one, giving 250.0.
  auto profile = models::system_profile_blocking(
      fixture_texts({{"/proc/meminfo", "MemTotal:       16777216 kB\nMemAvailable: 1 kB\n"},
                     {"/proc/cpuinfo",
                      "processor\t: 0\nmodel name\t: AMD Ryzen 7 7840U\n\nprocessor\t: 1\nmodel name\t: AMD Ryzen 7 "
                      "7840U\n"}}),
      probe);
  ASSERT_TRUE(profile);
  EXPECT_EQ(models::to_json(*profile).dump(),
            R"({"chip":"AMD Ryzen 7 7840U","ramGb":16.0,"cpuCores":2,"freeDiskGb":250.0})");
  EXPECT_EQ(asked, "/home/someone/.tavrin/ai");
}

// Without a model name the "Hardware" line supplies the chip. No processor entries and no answer
// from the probe both become 0; only an unreadable memory size fails the whole profile.
TEST(MachineProfile, FallbacksAndTheOneFailure) {
  auto none = [](const std::filesystem::path&) -> std::optional<std::uint64_t> { return std::nullopt; };
  auto profile = models::system_profile_blocking(
      fixture_texts({{"/proc/meminfo", "MemTotal: 1048576 kB\n"}, {"/proc/cpuinfo", "Hardware\t: BCM2835\n"}}), none);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->chip, "BCM2835");
  EXPECT_EQ(profile->cpu_cores, 0u);
  EXPECT_EQ(profile->ram_gb, 1.0);
  EXPECT_EQ(profile->free_disk_gb, 0.0);

  auto bare = models::system_profile_blocking(fixture_texts({{"/proc/meminfo", "MemTotal: 1048576 kB\n"}}), none);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->chip, models::kUnknownChip);

  // In turn: no MemTotal, a negative number, trailing letters, a sign without digits, and a value
  // too large for 64 bits.
  for (const char* meminfo : {"MemFree: 5 kB\n", "MemTotal: -5 kB\n", "MemTotal: 12x kB\n", "MemTotal: + kB\n",
                              "MemTotal: 99999999999999999999 kB\n"}) {
    auto failed = models::system_profile_blocking(fixture_texts({{"/proc/meminfo", meminfo}}), none);
    ASSERT_FALSE(failed) << meminfo;
    EXPECT_EQ(failed.error(), "couldn't read this Mac's memory size");
  }
  EXPECT_FALSE(models::system_profile_blocking(fixture_texts({}), none));
}

// Uses the default reader and probe; the figures differ between machines, so only their being
// above zero is checked.
TEST(MachineProfile, RealMachineAnswers) {
  // This machine's own /proc: the memory size is always readable on Linux.
  auto profile = models::system_profile_blocking();
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_GT(profile->ram_gb, 0);
  EXPECT_GT(profile->cpu_cores, 0u);
}

}  // namespace
