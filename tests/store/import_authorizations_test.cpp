/*
 * Checks the one-use grants that let a dropped file be imported: a drop records a grant for each
 * regular file offered, and consume() spends one while it is fresh.
 */
#include "store/import_authorizations.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNoGrant = "file import requires a fresh native drag-and-drop authorization";

class ImportAuthorizationsTest : public ::testing::Test {
 protected:
  testing_support::TempDir tmp_;
  base::FakeClock clock_;
  // Declared after clock_ because members are built in order and this one takes the clock.
  store::ImportAuthorizations grants_{clock_};
};

TEST_F(ImportAuthorizationsTest, GrantsOnlyExistingRegularFilesInOfferedOrder) {
  auto b = tmp_.write("b.pdf", "b");
  auto a = tmp_.write("a.png", "a");
  fs::create_directory(tmp_ / "folder");
  fs::create_symlink(a, tmp_ / "link.png");
  // The link is followed, so the grant names a.png; the folder and the missing path yield nothing.
  auto granted = grants_.authorize_native_drop({b, tmp_ / "folder", tmp_ / "missing", tmp_ / "link.png"});
  EXPECT_EQ(granted, (std::vector<std::string>{b.string(), a.string()}));
}

TEST_F(ImportAuthorizationsTest, EachDropAllowsOneImportWithinThirtySeconds) {
  auto file = tmp_.write("photo.png", "x");
  grants_.authorize_native_drop({file});
  // Exactly 30 s is still in time; the 31 s further down is not.
  clock_.advance(30s);
  EXPECT_EQ(grants_.consume(file), file);
  EXPECT_EQ(grants_.consume(file).error(), kNoGrant);

  grants_.authorize_native_drop({file});
  grants_.authorize_native_drop({file});  // two drops: two imports, 30 s from the last
  clock_.advance(20s);
  EXPECT_TRUE(grants_.consume(file));
  EXPECT_TRUE(grants_.consume(file));
  EXPECT_EQ(grants_.consume(file).error(), kNoGrant);

  grants_.authorize_native_drop({file});
  clock_.advance(31s);
  EXPECT_EQ(grants_.consume(file).error(), kNoGrant);
}

TEST_F(ImportAuthorizationsTest, UnavailableFileIsReported) {
  // No drop offered this path, yet the answer is about the file, so its absence is reported ahead
  // of the missing grant.
  EXPECT_EQ(grants_.consume(tmp_ / "gone.png").error(), "the dropped file is unavailable: No such file or directory (os error 2)");
}

}  // namespace
