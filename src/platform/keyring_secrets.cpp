/*
 * Guards the keyring store with fixed name lists and trims values on the way in and out. The front
 * end's operations check their narrower list first, then go through the general get and set or
 * straight to the store. Temporary copies of a secret that are held here are overwritten once they
 * have served.
 */
#include "platform/keyring_secrets.h"

#include <fmt/format.h>
#include <string.h>

#include <array>

#include "base/unicode.h"

namespace platform::keyring {

namespace {

constexpr std::array<std::string_view, 3> kKnownSecretNames = {kRemoteAgentToken, kBraveSearchApiKey,
                                                               kOrletResendApiKey};
// Each name here must also be in kKnownSecretNames, because store_webview_secret passes through
// set(), which checks that list as well.
constexpr std::array<std::string_view, 2> kWebviewSecretNames = {kBraveSearchApiKey, kOrletResendApiKey};

// Overwrites a copy of a secret before its memory is given back.
void wipe_secret_copy(std::string& text) {
  // explicit_bzero is not optimised away as a plain memset before release may be. It must run
  // before clear(), which sets the size to 0.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

template <std::size_t N>
bool listed_secret_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view known : names) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace

bool is_known_name(std::string_view name) { return listed_secret_name(kKnownSecretNames, name); }
bool is_webview_name(std::string_view name) { return listed_secret_name(kWebviewSecretNames, name); }

std::string unknown_secret(std::string_view name) { return fmt::format("unknown secret \"{}\"", name); }
std::string unknown_webview_secret(std::string_view name) { return fmt::format("unknown webview secret \"{}\"", name); }

std::optional<std::string> get(std::string_view name, platform::SecretStore& store) {
  auto found = store.lookup(name);
  // A failed lookup and a missing item both end here, so callers cannot tell them apart.
  if (!found || !*found) return std::nullopt;
  std::string& bytes = **found;
  std::optional<std::string> value;
  if (base::is_valid_utf8(bytes)) {
    // `trimmed` is a view into `bytes`, so the value has to be copied out before the wipe below.
    // The returned copy is then the caller's to wipe.
    std::string_view trimmed = base::trim(bytes);
    if (!trimmed.empty()) value.emplace(trimmed);
  }
  wipe_secret_copy(bytes);
  return value;
}

base::Status set(std::string_view name, std::string_view value, platform::SecretStore& store) {
  if (!is_known_name(name)) return base::fail(unknown_secret(name));
  std::string_view trimmed = base::trim(value);
  // Checked before the store is touched, so a blank value cannot replace an existing one.
  if (trimmed.empty()) return base::fail(std::string(kEmptyValue));
  return store.store(name, trimmed);
}

base::Status store_webview_secret(platform::SecretStore& store, std::string_view name, std::string_view value) {
  if (!is_webview_name(name)) return base::fail(unknown_webview_secret(name));
  return set(name, value, store);
}

base::Result<bool> webview_secret_exists(platform::SecretStore& store, std::string_view name) {
  if (!is_webview_name(name)) return base::fail(unknown_webview_secret(name));
  // A stored value that is blank or not UTF-8 also counts as absent, as get() gives nothing for
  // it.
  std::optional<std::string> value = get(name, store);
  if (!value) return false;
  wipe_secret_copy(*value);
  return true;
}

base::Status delete_webview_secret(platform::SecretStore& store, std::string_view name) {
  if (!is_webview_name(name)) return base::fail(unknown_webview_secret(name));
  return store.remove(name);
}

}  // namespace platform::keyring
