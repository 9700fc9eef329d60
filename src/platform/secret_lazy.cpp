// The libsecret functions the keyring store calls, each forwarding to
// libsecret opened on first use (lazy_library.h): only the runs that reach
// the keyring map it and its cryptography libraries. Without libsecret each
// call fails with a GError that says so, as an unreachable keyring would.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/lazy_library.h"

namespace {

constexpr const char* kSecret = "libsecret-1.so.0";

#define VELKIN_SECRET(name) static auto* const real = platform::lazy_function<decltype(::name)>(kSecret, #name)

void not_available(GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "libsecret is not available");
}

}  // namespace

extern "C" {

SecretValue* secret_password_lookupv_binary_sync(const SecretSchema* schema, GHashTable* attributes,
                                                 GCancellable* cancellable, GError** error) {
  VELKIN_SECRET(secret_password_lookupv_binary_sync);
  if (real != nullptr) return real(schema, attributes, cancellable, error);
  not_available(error);
  return nullptr;
}

gboolean secret_password_storev_binary_sync(const SecretSchema* schema, GHashTable* attributes,
                                            const gchar* collection, const gchar* label, SecretValue* value,
                                            GCancellable* cancellable, GError** error) {
  VELKIN_SECRET(secret_password_storev_binary_sync);
  if (real != nullptr) return real(schema, attributes, collection, label, value, cancellable, error);
  not_available(error);
  return FALSE;
}

gboolean secret_password_clearv_sync(const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable,
                                     GError** error) {
  VELKIN_SECRET(secret_password_clearv_sync);
  if (real != nullptr) return real(schema, attributes, cancellable, error);
  not_available(error);
  return FALSE;
}

SecretValue* secret_value_new(const gchar* secret, gssize length, const gchar* content_type) {
  VELKIN_SECRET(secret_value_new);
  return real != nullptr ? real(secret, length, content_type) : nullptr;
}

const gchar* secret_value_get(SecretValue* value, gsize* length) {
  VELKIN_SECRET(secret_value_get);
  if (real != nullptr) return real(value, length);
  if (length != nullptr) *length = 0;
  return nullptr;
}

void secret_value_unref(gpointer value) {
  VELKIN_SECRET(secret_value_unref);
  if (real != nullptr) real(value);
}

}  // extern "C"
