/*
 * Tests the time-limited grants that folder operations depend on. Calling authorize opens the
 * picked folder and records it under its resolved path, and require later returns that path if the
 * grant is still in time. The fake clock lets the tests step to either side of the limit without
 * waiting.
 */
#include "vault/folder_authorizations.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNotGranted = "this operation requires a folder selected in Velkin's native picker";

class FolderAuthorizationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "Vault");
    tmp_.write("file.txt", "x");
  }
  testing_support::TempDir tmp_;
  // Must be declared before grants_, which is constructed from it; members are initialised in
  // declaration order.
  base::FakeClock clock_;
  vault::FolderAuthorizations grants_{clock_};
};

// The limit is inclusive: a grant works at 300 s and is refused at 301 s.
TEST_F(FolderAuthorizationsTest, GrantLastsExactlyThreeHundredSeconds) {
  ASSERT_TRUE(grants_.authorize(tmp_ / "Vault"));
  clock_.advance(299s);
  EXPECT_EQ(grants_.require(tmp_ / "Vault"), tmp_ / "Vault");
  clock_.advance(1s);  // 300 s: still valid
  EXPECT_EQ(grants_.require(tmp_ / "Vault"), tmp_ / "Vault");
  clock_.advance(1s);  // 301 s
  EXPECT_EQ(grants_.require(tmp_ / "Vault").error(), kNotGranted);
}

TEST_F(FolderAuthorizationsTest, ExpiredGrantIsGoneAndRegrantingRenews) {
  ASSERT_TRUE(grants_.authorize(tmp_ / "Vault"));
  clock_.advance(200s);
  ASSERT_TRUE(grants_.authorize(tmp_ / "Vault"));  // renewed at 200 s
  clock_.advance(250s);                            // 450 s after the first grant
  EXPECT_TRUE(grants_.require(tmp_ / "Vault"));
  EXPECT_TRUE(grants_.require(tmp_ / "Vault"));  // not used up
  // This makes 301 s since the renewal, one past the limit; the earlier check at 250 s passed only
  // because the second grant restarted the time.
  clock_.advance(51s);
  EXPECT_EQ(grants_.require(tmp_ / "Vault").error(), kNotGranted);
}

TEST_F(FolderAuthorizationsTest, SymbolicLinkIsGrantedUnderItsTarget) {
  fs::create_directory_symlink(tmp_ / "Vault", tmp_ / "link");
  auto granted = grants_.authorize(tmp_ / "link");
  ASSERT_TRUE(granted);
  EXPECT_EQ(*granted, tmp_ / "Vault");
  EXPECT_EQ(grants_.require(tmp_ / "Vault"), tmp_ / "Vault");
  // The link and the path with ".." resolve to the same folder, so one grant covers each spelling.
  EXPECT_EQ(grants_.require(tmp_ / "link"), tmp_ / "Vault");
  EXPECT_EQ(grants_.require(tmp_ / "Vault/../Vault"), tmp_ / "Vault");
}

TEST_F(FolderAuthorizationsTest, RefusalsNameTheirCause) {
  EXPECT_EQ(grants_.authorize(tmp_ / "file.txt").error(), "the selected path is not a folder");
  EXPECT_EQ(grants_.require(tmp_ / "file.txt").error(), kNotGranted);  // nothing was recorded

  auto missing = tmp_ / "missing";
  EXPECT_EQ(grants_.authorize(missing).error(),
            "open selected folder " + missing.string() + ": No such file or directory (os error 2)");

  EXPECT_EQ(grants_.require(tmp_ / "Vault").error(), kNotGranted);  // never picked

  ASSERT_TRUE(grants_.authorize(tmp_ / "Vault"));
  // The grant is still in time, but require opens the folder again, so the error is the system's
  // and not the missing grant.
  fs::remove(tmp_ / "Vault");
  EXPECT_EQ(grants_.require(tmp_ / "Vault").error(),
            "open selected folder " + (tmp_ / "Vault").string() + ": No such file or directory (os error 2)");
}

}  // namespace
