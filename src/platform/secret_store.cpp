/*
 * Keeps passwords in the desktop's keyring through libsecret's synchronous calls. Each store
 * operation first checks that a session bus can be found, then builds the attribute table that
 * names the item, makes the call and turns a reported GError into a failure text. Service and
 * account together pick out the item, so all three operations build their attributes through the
 * same type. A separate probe asks the bus itself whether a keyring service is there.
 */
#include "platform/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/app_dirs.h"

namespace platform {

namespace {

// Owns a GLib error from the keyring and gives its message as the failure
// text, without the D-Bus error name that a remote failure carries.
struct KeyringError {
  // Passed to libsecret by address; GLib expects it to be null before the call, and a non-null
  // value afterwards is what marks a failure.
  GError* error = nullptr;
  ~KeyringError() {
    if (error != nullptr) g_error_free(error);
  }
  std::string message() const {
    if (error == nullptr) return "the keyring refused the request";
    // Strips the prefix in place, which a const method may do because only the pointer is const
    // here: "GDBus.Error:org.example.Failed: locked" becomes "locked".
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    return error->message;
  }
};

const SecretSchema* velkin_secret_schema() {
  // Static because callers get a pointer to it. The value-initialised attributes after the two set
  // below have null names, and that ends the list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velkin.app.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The attributes of one item. The table borrows the two strings.
struct ItemAttributes {
  // Own copies, since the hash table reads C strings up to a NUL and a string_view need not end in
  // one. They are declared before the table so that they exist when it is filled.
  std::string service;
  std::string account;
  GHashTable* table;
  ItemAttributes(std::string service_value, std::string_view account_value)
      : service(std::move(service_value)), account(account_value), table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), service.data());
    g_hash_table_insert(table, const_cast<char*>("account"), account.data());
  }
  ~ItemAttributes() { g_hash_table_unref(table); }
  // A copy would release the same table twice, and its table would still point into the first
  // object's strings.
  ItemAttributes(const ItemAttributes&) = delete;
  ItemAttributes& operator=(const ItemAttributes&) = delete;
};

// Whether the session bus can be found without GIO falling back to starting
// one (its X11 autolaunch would leave a bus daemon behind).
bool session_bus_known() {
  // A non-empty address is taken at its word; otherwise a socket named "bus" in the runtime folder
  // counts, such as /run/user/1000/bus.
  if (auto address = process_getenv("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) return true;
  auto runtime = user_folder(UserFolder::runtime);
  if (!runtime) return false;
  struct stat st {};
  return ::stat((runtime->string() + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

constexpr const char* kNoSessionBus = "the keyring cannot be reached: there is no session bus";

}  // namespace

LibsecretStore::LibsecretStore() : LibsecretStore(Options{}) {}

LibsecretStore::LibsecretStore(Options options) : options_(std::move(options)) {}

base::Result<std::optional<std::string>> LibsecretStore::lookup(std::string_view account) {
  if (!session_bus_known()) return base::fail(kNoSessionBus);
  ItemAttributes attributes(options_.service, account);
  KeyringError err;
  SecretValue* value =
      secret_password_lookupv_binary_sync(velkin_secret_schema(), attributes.table, nullptr, &err.error);
  // The error has to be looked at before the value: a null value without an error means there is
  // no such item, which is a successful, empty answer.
  if (err.error != nullptr) return base::fail(err.message());
  if (value == nullptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied by length, so NUL bytes inside the password survive, and before the release below,
  // because the bytes belong to the value.
  std::optional<std::string> password(std::in_place, bytes, length);
  // The keyring's copy lives in memory that is wiped when released.
  secret_value_unref(value);
  return password;
}

base::Status LibsecretStore::store(std::string_view account, std::string_view password) {
  if (!session_bus_known()) return base::fail(kNoSessionBus);
  ItemAttributes attributes(options_.service, account);
  const std::string label = options_.service + " " + attributes.account;
  // The length is passed explicitly because the view need not end in a NUL.
  SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  KeyringError err;
  gboolean stored = secret_password_storev_binary_sync(
      velkin_secret_schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &err.error);
  secret_value_unref(value);
  // Either sign counts as failure. FALSE with no error set gets the general sentence from
  // KeyringError.
  if (!stored || err.error != nullptr) return base::fail(err.message());
  return {};
}

base::Status LibsecretStore::remove(std::string_view account) {
  if (!session_bus_known()) return base::fail(kNoSessionBus);
  ItemAttributes attributes(options_.service, account);
  KeyringError err;
  // FALSE without an error means there was no such item: that is success.
  secret_password_clearv_sync(velkin_secret_schema(), attributes.table, nullptr, &err.error);
  if (err.error != nullptr) return base::fail(err.message());
  return {};
}

bool secret_service_running() {
  if (!session_bus_known()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // NameHasOwner only asks the bus and starts no service. The call waits at most 2000 ms; on a
  // timeout or an error the reply is null and the answer stays false.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  // The session connection is shared within the process, so this gives back our reference only.
  g_object_unref(bus);
  return owned;
}

SecretStore& system_secret_store() {
  static LibsecretStore store;
  return store;
}

}  // namespace platform
