// Working out a root's profile from the vault contract, and opening a store
// with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {
namespace fs = std::filesystem;
using testing_support::TempDir;

// Holds only an id and a contract version, which is enough for a folder to count as a contract
// vault within the supported range.
constexpr const char* kMarker = R"({"id":"qv_open","contract":"3.8"})";

TEST(RootProfile, ReadFromTheMarkerAndItsTraces) {
  // Each case builds its content under "v" in a fresh temporary folder. The first builds nothing,
  // so the root itself is missing.
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> make;
    bool read_only;
    store::RootProfile expected;
  };
  // Flags not named in an expected profile keep their defaults. Contract 3.8 is in range, while
  // 3.3 and a marker without a version are both out of range yet still count as a contract. An
  // invalid id gives only traces, not a contract.
  const std::vector<Case> cases = {
      {"missing folder", [](const TempDir&) {}, false, {}},
      {"plain folder", [](const TempDir& d) { d.write("v/a.md", "# A"); }, false, {}},
      {"plain folder, read-only", [](const TempDir& d) { d.write("v/a.md", "# A"); }, true, {.read_only = true}},
      {"contract vault", [](const TempDir& d) { d.write("v/tavrin.json", kMarker); }, false, {.contract = true}},
      {"contract too old, read-only",
       [](const TempDir& d) { d.write("v/tavrin.json", R"({"id":"qv_open","contract":"3.3"})"); }, true,
       {.contract = true, .out_of_range = true, .read_only = true}},
      {"contract without a version", [](const TempDir& d) { d.write("v/tavrin.json", R"({"id":"qv_open"})"); },
       false, {.contract = true, .out_of_range = true}},
      {"invalid marker", [](const TempDir& d) { d.write("v/tavrin.json", R"({"id":"nope"})"); }, false,
       {.marker_traces = true}},
      {"dangling link as marker",
       [](const TempDir& d) {
         fs::create_directories(d / "v");
         fs::create_symlink(d / "nowhere", d / "v/tavrin.json");
       },
       false, {.marker_traces = true}},
      {"marker backup in .velkin", [](const TempDir& d) { d.write("v/.velkin/tavrin.json", kMarker); }, false,
       {.marker_traces = true}},
      {"misplaced marker", [](const TempDir& d) { d.write("v/assets/tavrin.json", kMarker); }, false,
       {.marker_traces = true}},
      // Traces only matter to a folder that gets lanes, which a read-only one never does.
      {"misplaced marker, read-only", [](const TempDir& d) { d.write("v/assets/tavrin.json", kMarker); }, true,
       {.read_only = true}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir);
    // Looks at the entry itself without following links. A plain existence check would report the
    // dangling marker link as absent, and its removal would go unnoticed.
    auto present = [&](const char* rel) { return fs::exists(fs::symlink_status(dir / rel)); };
    // Taken before the call, so the checks below compare the folder with its own earlier state
    // instead of a fixed expectation.
    const bool had_folder = present("v"), had_marker = present("v/tavrin.json"), had_velkin = present("v/.velkin");
    store::RootProfile got = vault::root_profile(dir / "v", c.read_only);
    EXPECT_EQ(got.contract, c.expected.contract) << c.name;
    EXPECT_EQ(got.out_of_range, c.expected.out_of_range) << c.name;
    EXPECT_EQ(got.read_only, c.expected.read_only) << c.name;
    EXPECT_EQ(got.marker_traces, c.expected.marker_traces) << c.name;
    // Working the profile out never mends or creates anything.
    EXPECT_EQ(present("v"), had_folder) << c.name;
    EXPECT_EQ(present("v/tavrin.json"), had_marker) << c.name;
    EXPECT_EQ(present("v/.velkin"), had_velkin) << c.name;
  }
}

// Both roots start with the marker only under assets. Opening for reading leaves it there and
// yields an unrestricted store; opening for writing puts a marker at the root, and the store is
// then no longer unrestricted.
TEST(OpenStore, HealsAMisplacedMarkerOnlyWhenWritable) {
  TempDir dir;
  dir.write("ro/assets/tavrin.json", kMarker);
  auto read_only = vault::open_store(dir / "ro", true);
  ASSERT_TRUE(read_only) << read_only.error();
  EXPECT_TRUE(read_only->unrestricted());
  EXPECT_FALSE(fs::exists(dir / "ro/tavrin.json"));

  dir.write("rw/assets/tavrin.json", kMarker);
  auto writable = vault::open_store(dir / "rw", false);
  ASSERT_TRUE(writable) << writable.error();
  EXPECT_FALSE(writable->unrestricted());
  EXPECT_TRUE(fs::exists(dir / "rw/tavrin.json"));
  // Mending the marker must not go further and lay out folders in the user's vault.
  EXPECT_FALSE(fs::exists(dir / "rw/Inbox"));
}

}  // namespace
