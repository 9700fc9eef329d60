// The rules of the application's keyring secrets, on an in-memory keyring.
#include "platform/keyring_secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/secret_store_fake.h"

namespace {

using platform::FakeSecretStore;

// Tries each name through set() and through the three webview functions. The near misses differ by
// a capital, a space at either end, a trailing NUL or a missing ending, so any folding or trimming
// of names would show.
TEST(KeyringSecrets, OnlyTheListedNamesAreAcceptedByteForByte) {
  struct Case {
    std::string name;
    bool known;
    bool webview;
  };
  // The explicit length 21 keeps the NUL after the 20 characters of the name; built from the
  // literal alone, the string would end before it and be a known name. The agent token is known to
  // set() but refused to the webview.
  const Case cases[] = {
      {"remote-agent-token", true, false},
      {"brave-search-api-key", true, true},
      {"orlet-resend-api-key", true, true},
      {"Brave-search-api-key", false, false},
      {"brave-search-api-key ", false, false},
      {" orlet-resend-api-key", false, false},
      {std::string("brave-search-api-key\0", 21), false, false},
      {"brave-search", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each name, so that an item left by an earlier case cannot satisfy the last
    // check.
    FakeSecretStore store;
    base::Status set = platform::keyring::set(c.name, "value", store);
    EXPECT_EQ(set.has_value(), c.known);
    if (!c.known) {
      EXPECT_EQ(set.error(), "unknown secret \"" + c.name + "\"");
    }

    // The webview functions have their own wording, so the agent token, which set() accepts, is
    // still reported as unknown there.
    const std::string refusal = "unknown webview secret \"" + c.name + "\"";
    base::Status stored = platform::keyring::store_webview_secret(store, c.name, "value");
    base::Result<bool> exists = platform::keyring::webview_secret_exists(store, c.name);
    base::Status deleted = platform::keyring::delete_webview_secret(store, c.name);
    if (c.webview) {
      EXPECT_TRUE(stored);
      // True because the value was stored just before; the three calls have to run in this order,
      // with the deletion last.
      EXPECT_EQ(exists, base::Result<bool>(true));
      EXPECT_TRUE(deleted);
    } else {
      EXPECT_EQ(stored, base::Status(base::fail(refusal)));
      EXPECT_EQ(exists, base::Result<bool>(base::fail(refusal)));
      EXPECT_EQ(deleted, base::Status(base::fail(refusal)));
    }
    // Only set() with a known name, and nothing the front end refused, reached the keyring.
    EXPECT_EQ(store.item(c.name).has_value(), c.known && !c.webview);
  }
}

TEST(KeyringSecrets, ValuesAreTrimmedAndAnEmptyOneKeepsTheOldValue) {
  FakeSecretStore store;
  const std::string name(platform::keyring::kBraveSearchApiKey);
  // A name with no item is a plain false, not an error.
  EXPECT_EQ(platform::keyring::webview_secret_exists(store, name), base::Result<bool>(false));

  ASSERT_TRUE(platform::keyring::store_webview_secret(store, name, "  sk-123 \n"));
  // The spaces and the newline go before storing, so the keyring itself holds the 6 characters
  // "sk-123".
  EXPECT_EQ(store.item(name), "sk-123");
  EXPECT_EQ(platform::keyring::get(name, store), "sk-123");
  EXPECT_EQ(platform::keyring::webview_secret_exists(store, name), base::Result<bool>(true));

  // Unicode white space (no-break and ideographic spaces) is trimmed too.
  ASSERT_TRUE(platform::keyring::set(name, "\u00a0sk-456\u3000\t", store));
  EXPECT_EQ(store.item(name), "sk-456");

  // The last one is an em space. Each is blank once trimmed and is refused before it can replace
  // "sk-456".
  for (std::string_view empty : {"", "   ", " \n\t ", "\u2003"}) {
    EXPECT_EQ(platform::keyring::store_webview_secret(store, name, empty),
              base::Status(base::fail("the key is empty")));
  }
  EXPECT_EQ(store.item(name), "sk-456");

  ASSERT_TRUE(platform::keyring::delete_webview_secret(store, name));
  // Deleting what is already gone succeeds, so a caller may repeat a deletion.
  ASSERT_TRUE(platform::keyring::delete_webview_secret(store, name));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(platform::keyring::webview_secret_exists(store, name), base::Result<bool>(false));
}

TEST(KeyringSecrets, WhatCannotBeReadReadsAsNoValue) {
  FakeSecretStore store;
  const std::string name(platform::keyring::kOrletResendApiKey);
  struct Case {
    std::string bytes;
    std::optional<std::string> value;
  };
  // Stored bytes are trimmed on reading too. 0xff cannot occur in UTF-8 and 0xc3 needs a byte
  // after it, so those two are not text and read as no value, as blank ones do.
  const Case cases[] = {
      {"  re_key \r\n", "re_key"},
      {"\xff\xfe key", std::nullopt},
      {"key\xc3", std::nullopt},
      {" \n ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Planted directly, because set() would trim the value on its way in and the reading side
    // would go untested.
    store.plant(name, c.bytes);
    EXPECT_EQ(platform::keyring::get(name, store), c.value);
    // The existence question agrees with get(): an item that is present but unreadable does not
    // count as a secret.
    EXPECT_EQ(platform::keyring::webview_secret_exists(store, name), base::Result<bool>(c.value.has_value()));
  }
  // get() does not check names: the core reads the pairing record through it.
  store.plant(std::string(platform::keyring::kRemoteAgentToken), "pairing");
  EXPECT_EQ(platform::keyring::get(platform::keyring::kRemoteAgentToken, store), "pairing");

  // A keyring that cannot be asked hides nothing behind an error: no value.
  store.fail_with("The name org.freedesktop.secrets was not provided by any .service files");
  EXPECT_EQ(platform::keyring::get(platform::keyring::kRemoteAgentToken, store), std::nullopt);
  EXPECT_EQ(platform::keyring::webview_secret_exists(store, name), base::Result<bool>(false));
}

TEST(KeyringSecrets, AKeyringFailureIsTheSentenceAndKeepsTheOldValue) {
  FakeSecretStore store;
  const std::string name(platform::keyring::kBraveSearchApiKey);
  ASSERT_TRUE(platform::keyring::set(name, "old-key", store));
  const std::string cause = "Cannot create an item in a locked collection";
  store.fail_with(cause);
  // The keyring's own message comes back unchanged, with nothing put before or after it.
  EXPECT_EQ(platform::keyring::store_webview_secret(store, name, "new-key"), base::Status(base::fail(cause)));
  EXPECT_EQ(platform::keyring::delete_webview_secret(store, name), base::Status(base::fail(cause)));
  // Neither the failed replacement nor the failed deletion touched the item.
  EXPECT_EQ(store.item(name), "old-key");
}

}  // namespace
