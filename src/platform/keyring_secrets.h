#pragma once
// The application's secrets in the user's keyring: keys for outside services
// that the user enters in the front end, and the remote-agent pairing record.
// This is the one place that reads and writes them; the rest of the program
// asks get() and set(), and the front end may only store, test for and
// delete its own two names — it can never read a value back.
//
// Names are compared byte for byte:
//   "remote-agent-token"    stored by set() only
//   "brave-search-api-key"  set() and the front end
//   "orlet-resend-api-key"  set() and the front end
// A value is kept without Unicode white space at either end; one that is
// empty after trimming counts as no value.
//
// A value never appears in a failure sentence or a reply (names do). Every
// call goes straight to the keyring; there is no cache and no lock here, and
// no plaintext fallback when the keyring cannot be reached.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/secret_store.h"

namespace platform::keyring {

inline constexpr std::string_view kRemoteAgentToken = "remote-agent-token";
inline constexpr std::string_view kBraveSearchApiKey = "brave-search-api-key";
inline constexpr std::string_view kOrletResendApiKey = "orlet-resend-api-key";

// "the key is empty": a value that is empty or only white space.
inline constexpr std::string_view kEmptyValue = "the key is empty";

// One of the three names above.
bool is_known_name(std::string_view name);
// One of the front end's two names.
bool is_webview_name(std::string_view name);

// "unknown secret \"{name}\"" and "unknown webview secret \"{name}\"".
std::string unknown_secret(std::string_view name);
std::string unknown_webview_secret(std::string_view name);

// The trimmed value of `name`, or nothing: a missing item, a keyring that
// cannot be asked, bytes that are not UTF-8 and a value of only white space
// all read as nothing. The name is not checked against the known names.
std::optional<std::string> get(std::string_view name, platform::SecretStore& store = platform::system_secret_store());

// Stores the trimmed `value` under `name`, creating the item or replacing its
// value. Fails with unknown_secret() for a name not known, kEmptyValue for an
// empty value, or the keyring's own sentence (the old value then stays).
base::Status set(std::string_view name, std::string_view value,
                 platform::SecretStore& store = platform::system_secret_store());

// The front end's three operations; each first refuses a name that is not
// one of the front end's with unknown_webview_secret().
// As set().
base::Status store_webview_secret(platform::SecretStore& store, std::string_view name, std::string_view value);
// Whether get() gives a value; the value itself is wiped at once.
base::Result<bool> webview_secret_exists(platform::SecretStore& store, std::string_view name);
// Deletes the item; a missing item is success. Fails with the keyring's
// own sentence.
base::Status delete_webview_secret(platform::SecretStore& store, std::string_view name);

}  // namespace platform::keyring
