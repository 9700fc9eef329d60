// The front end's keyring secrets: store one, ask whether one is there,
// delete one. None of them ever replies with a value.
#include "commands/command_table.h"
#include "platform/keyring_secrets.h"
#include "platform/secret_store.h"

namespace commands {

namespace {

using platform::SecretStore;

base::Status store_secret(SecretStore& store, std::string name, std::string value) {
  return platform::keyring::store_webview_secret(store, name, value);
}
base::Result<bool> secret_exists(SecretStore& store, std::string name) {
  return platform::keyring::webview_secret_exists(store, name);
}
base::Status delete_secret(SecretStore& store, std::string name) {
  return platform::keyring::delete_webview_secret(store, name);
}

}  // namespace

void register_secret_commands(CommandTable& table) {
  auto store = state<SecretStore>("store");
  auto name = arg<std::string>("name");
  table.add("secret_store", handler(store_secret, store, name, arg<std::string>("value")));
  table.add("secret_exists", handler(secret_exists, store, name));
  table.add("secret_delete", handler(delete_secret, store, name));
}

}  // namespace commands
