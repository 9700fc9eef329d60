// The keyring seam against a real Secret Service. scripts/test starts a
// private, unlocked gnome-keyring-daemon on a private session bus when the
// session has no keyring; elsewhere the tests that need one skip. Each test
// uses a service name of its own, so the application's items are never read
// or touched.
#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <string>

#include "base/random.h"
#include "platform/keyring_secrets.h"
#include "support/scoped_env.h"

namespace {

using platform::LibsecretStore;
using Lookup = base::Result<std::optional<std::string>>;

Lookup found(std::string bytes) { return Lookup(std::in_place, std::move(bytes)); }
Lookup absent() { return Lookup(std::optional<std::string>()); }

class RealKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::secret_service_running()) GTEST_SKIP() << "no Secret Service on the session bus";
  }
  void TearDown() override {
    for (std::string_view account : {"probe", "binary", "brave-search-api-key"}) (void)store_.remove(account);
  }

  LibsecretStore store_{{.service = "velkin-test-" + base::random_alnum(12)}};
};

TEST_F(RealKeyringTest, StoresReplacesReadsAndDeletesItems) {
  EXPECT_EQ(store_.lookup("probe"), absent());
  ASSERT_TRUE(store_.store("probe", "first"));
  EXPECT_EQ(store_.lookup("probe"), found("first"));
  // A second store replaces the password of the one item.
  ASSERT_TRUE(store_.store("probe", "second"));
  EXPECT_EQ(store_.lookup("probe"), found("second"));

  // Items of another service, or another account, are other items.
  LibsecretStore other({.service = store_.options().service + "-other"});
  EXPECT_EQ(other.lookup("probe"), absent());
  EXPECT_EQ(store_.lookup("Probe"), absent());

  // Bytes come back exactly, NUL and non-UTF-8 included; the rules then
  // read such a value as none.
  const std::string bytes("a\0b\xff", 4);
  ASSERT_TRUE(store_.store("binary", bytes));
  EXPECT_EQ(store_.lookup("binary"), found(bytes));
  EXPECT_EQ(platform::keyring::get("binary", store_), std::nullopt);

  ASSERT_TRUE(store_.remove("probe"));
  EXPECT_EQ(store_.lookup("probe"), absent());
  EXPECT_TRUE(store_.remove("probe"));
}

TEST_F(RealKeyringTest, TheFrontEndRoadKeepsTheTrimmedValue) {
  ASSERT_TRUE(platform::keyring::store_webview_secret(store_, "brave-search-api-key", " \tBSA-key\n"));
  EXPECT_EQ(store_.lookup("brave-search-api-key"), found("BSA-key"));
  EXPECT_EQ(platform::keyring::webview_secret_exists(store_, "brave-search-api-key"), base::Result<bool>(true));
  ASSERT_TRUE(platform::keyring::delete_webview_secret(store_, "brave-search-api-key"));
  ASSERT_TRUE(platform::keyring::delete_webview_secret(store_, "brave-search-api-key"));
  EXPECT_EQ(platform::keyring::webview_secret_exists(store_, "brave-search-api-key"), base::Result<bool>(false));
}

TEST(LibsecretStore, WithoutASessionBusFailsAndStartsNone) {
  testing_support::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_FALSE(platform::secret_service_running());
  LibsecretStore store({.service = "velkin-test-" + base::random_alnum(12)});
  const std::string sentence = "the keyring cannot be reached: there is no session bus";
  EXPECT_EQ(store.lookup("probe"), Lookup(base::fail(sentence)));
  EXPECT_EQ(store.store("probe", "value"), base::Status(base::fail(sentence)));
  EXPECT_EQ(store.remove("probe"), base::Status(base::fail(sentence)));
  // No plaintext fallback: nothing was kept anywhere to read back.
  EXPECT_EQ(platform::keyring::get("probe", store), std::nullopt);
}

}  // namespace
