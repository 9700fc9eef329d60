#pragma once
// The user's keyring: small passwords kept by the desktop session on the
// application's behalf, one item per account name under the application's
// service. On Linux that is the Secret Service (GNOME Keyring, KWallet …)
// reached through libsecret; there is no fallback that would keep a password
// in a plain file.
//
// A password never appears in a failure sentence: the sentences are the
// keyring's own description of what went wrong, which names no value.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The password bytes of the item `account`, exactly as stored (not checked
  // for UTF-8); nullopt when there is no such item. Fails when the keyring
  // cannot be asked.
  virtual base::Result<std::optional<std::string>> lookup(std::string_view account) = 0;

  // Creates the item `account` with `password`, or replaces the password of
  // the existing one. On failure the previous password stays in place.
  virtual base::Status store(std::string_view account, std::string_view password) = 0;

  // Deletes the item `account`; deleting an item that does not exist
  // succeeds.
  virtual base::Status remove(std::string_view account) = 0;
};

// The Secret Service through libsecret: items of the schema
// "com.velkin.app.Secret" with the attributes service = options.service and
// account = the name, kept in the default collection. Every call is
// synchronous (it runs its own main context, so it may be called from any
// thread but should stay off the GTK main loop) and takes no lock of ours.
class LibsecretStore final : public SecretStore {
 public:
  struct Options {
    // The value of the items' "service" attribute. Tests use one of their
    // own, so they never touch the application's items.
    std::string service = "velkin";
  };

  LibsecretStore();
  explicit LibsecretStore(Options options);

  base::Result<std::optional<std::string>> lookup(std::string_view account) override;
  base::Status store(std::string_view account, std::string_view password) override;
  base::Status remove(std::string_view account) override;

  const Options& options() const { return options_; }

 private:
  Options options_;
};

// Whether a Secret Service is running on the session bus now. Never starts
// a bus (no X11 autolaunch) nor a keyring daemon: with no session bus
// address, or nobody owning org.freedesktop.secrets, it answers false. For
// tests and diagnostics; the store itself does not ask first.
bool secret_service_running();

// The store of this process (a LibsecretStore for the service "velkin"),
// created on first use.
SecretStore& system_secret_store();

}  // namespace platform
