// The GLib, GObject and GIO functions the platform seams call (the Trash,
// the launcher, the keyring's bus, the idle probe, the user's runtime
// folder), each forwarding to its library opened on first use
// (lazy_library.h). GIO brings six more libraries with it (mount tables,
// block ids, SELinux, regular expressions, FFI, zlib) and their set-up runs
// as each is loaded: linked, all of that was paid by every run of the
// command line, while most verbs reach none of these seams. Without a
// library every call fails the way GLib's own failures do (null, FALSE, and
// an error that says so when the call takes one and GLib itself is there).
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <cstdarg>

#include "platform/lazy_library.h"

namespace {

constexpr const char* kGlib = "libglib-2.0.so.0";
constexpr const char* kGobject = "libgobject-2.0.so.0";
constexpr const char* kGio = "libgio-2.0.so.0";

#define VELKIN_GLIB(library, name) \
  static auto* const real = platform::lazy_function<decltype(::name)>(library, #name)

// Sets `error` for a call whose library could not be opened.
void library_missing(GError** error) {
  static auto* const quark = platform::lazy_function<decltype(::g_quark_from_static_string)>(
      kGlib, "g_quark_from_static_string");
  static auto* const set = platform::lazy_function<decltype(::g_set_error_literal)>(kGlib, "g_set_error_literal");
  if (quark != nullptr && set != nullptr) set(error, quark("velkin-library-missing"), 0, "a GLib library is not available");
}

}  // namespace

// Hidden: a program that also links GLib (the tests of the window system)
// keeps the library's own functions for the library and its other users,
// and these forwarders for our calls alone.
#pragma GCC visibility push(hidden)
extern "C" {

// GLib.

void g_clear_error(GError** error) {
  VELKIN_GLIB(kGlib, g_clear_error);
  if (real != nullptr) real(error);
}

void g_error_free(GError* error) {
  VELKIN_GLIB(kGlib, g_error_free);
  if (real != nullptr) real(error);
}

gchar* g_filename_to_uri(const gchar* filename, const gchar* hostname, GError** error) {
  VELKIN_GLIB(kGlib, g_filename_to_uri);
  if (real != nullptr) return real(filename, hostname, error);
  library_missing(error);
  return nullptr;
}

void g_free(gpointer memory) {
  VELKIN_GLIB(kGlib, g_free);
  if (real != nullptr) real(memory);
}

const gchar* g_get_user_runtime_dir(void) {
  VELKIN_GLIB(kGlib, g_get_user_runtime_dir);
  return real != nullptr ? real() : nullptr;
}

GHashTable* g_hash_table_new(GHashFunc hash, GEqualFunc equal) {
  VELKIN_GLIB(kGlib, g_hash_table_new);
  return real != nullptr ? real(hash, equal) : nullptr;
}

gboolean g_hash_table_insert(GHashTable* table, gpointer key, gpointer value) {
  VELKIN_GLIB(kGlib, g_hash_table_insert);
  return real != nullptr ? real(table, key, value) : FALSE;
}

void g_hash_table_unref(GHashTable* table) {
  VELKIN_GLIB(kGlib, g_hash_table_unref);
  if (real != nullptr) real(table);
}

void g_list_free_full(GList* list, GDestroyNotify free_each) {
  VELKIN_GLIB(kGlib, g_list_free_full);
  if (real != nullptr) real(list, free_each);
}

void g_set_error_literal(GError** error, GQuark domain, gint code, const gchar* message) {
  VELKIN_GLIB(kGlib, g_set_error_literal);
  if (real != nullptr) real(error, domain, code, message);
}

gboolean g_spawn_async(const gchar* working_directory, gchar** argv, gchar** envp, GSpawnFlags flags,
                       GSpawnChildSetupFunc child_setup, gpointer user_data, GPid* child_pid, GError** error) {
  VELKIN_GLIB(kGlib, g_spawn_async);
  if (real != nullptr) return real(working_directory, argv, envp, flags, child_setup, user_data, child_pid, error);
  library_missing(error);
  return FALSE;
}

// In parentheses: newer headers also define a macro of the same name.
gboolean(g_str_equal)(gconstpointer a, gconstpointer b) {
  VELKIN_GLIB(kGlib, g_str_equal);
  return real != nullptr ? real(a, b) : FALSE;
}

guint g_str_hash(gconstpointer text) {
  VELKIN_GLIB(kGlib, g_str_hash);
  return real != nullptr ? real(text) : 0;
}

// The variadic GVariant calls hand their arguments on through GLib's va_list
// forms.
GVariant* g_variant_new(const gchar* format, ...) {
  VELKIN_GLIB(kGlib, g_variant_new_va);
  if (real == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, format);
  GVariant* value = real(format, nullptr, &arguments);
  va_end(arguments);
  return value;
}

void g_variant_get(GVariant* value, const gchar* format, ...) {
  VELKIN_GLIB(kGlib, g_variant_get_va);
  if (real == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  real(value, format, nullptr, &arguments);
  va_end(arguments);
}

// As GLib's own: an entry whose type the format does not describe counts as
// missing.
gboolean g_variant_lookup(GVariant* dictionary, const gchar* key, const gchar* format, ...) {
  static auto* const lookup = platform::lazy_function<decltype(::g_variant_lookup_value)>(kGlib, "g_variant_lookup_value");
  static auto* const check =
      platform::lazy_function<decltype(::g_variant_check_format_string)>(kGlib, "g_variant_check_format_string");
  static auto* const get = platform::lazy_function<decltype(::g_variant_get_va)>(kGlib, "g_variant_get_va");
  static auto* const unref = platform::lazy_function<decltype(::g_variant_unref)>(kGlib, "g_variant_unref");
  if (lookup == nullptr || check == nullptr || get == nullptr || unref == nullptr) return FALSE;
  GVariant* value = lookup(dictionary, key, nullptr);
  if (value == nullptr) return FALSE;
  const bool fits = check(value, format, FALSE);
  if (fits) {
    va_list arguments;
    va_start(arguments, format);
    get(value, format, nullptr, &arguments);
    va_end(arguments);
  }
  unref(value);
  return fits ? TRUE : FALSE;
}

GVariant* g_variant_get_child_value(GVariant* value, gsize index) {
  VELKIN_GLIB(kGlib, g_variant_get_child_value);
  return real != nullptr ? real(value, index) : nullptr;
}

const GVariantType* g_variant_type_checked_(const gchar* type) {
  VELKIN_GLIB(kGlib, g_variant_type_checked_);
  return real != nullptr ? real(type) : nullptr;
}

void g_variant_unref(GVariant* value) {
  VELKIN_GLIB(kGlib, g_variant_unref);
  if (real != nullptr) real(value);
}

// GObject.

void g_object_unref(gpointer object) {
  VELKIN_GLIB(kGobject, g_object_unref);
  if (real != nullptr) real(object);
}

GTypeInstance* g_type_check_instance_cast(GTypeInstance* instance, GType type) {
  VELKIN_GLIB(kGobject, g_type_check_instance_cast);
  return real != nullptr ? real(instance, type) : nullptr;
}

gboolean g_type_check_instance_is_a(GTypeInstance* instance, GType type) {
  VELKIN_GLIB(kGobject, g_type_check_instance_is_a);
  return real != nullptr ? real(instance, type) : FALSE;
}

// GIO.

GList* g_app_info_get_all(void) {
  VELKIN_GLIB(kGio, g_app_info_get_all);
  return real != nullptr ? real() : nullptr;
}

const char* g_app_info_get_name(GAppInfo* info) {
  VELKIN_GLIB(kGio, g_app_info_get_name);
  return real != nullptr ? real(info) : nullptr;
}

GDBusConnection* g_bus_get_sync(GBusType bus, GCancellable* cancellable, GError** error) {
  VELKIN_GLIB(kGio, g_bus_get_sync);
  if (real != nullptr) return real(bus, cancellable, error);
  library_missing(error);
  return nullptr;
}

GVariant* g_dbus_connection_call_sync(GDBusConnection* connection, const gchar* bus_name, const gchar* object_path,
                                      const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                                      const GVariantType* reply_type, GDBusCallFlags flags, gint timeout_msec,
                                      GCancellable* cancellable, GError** error) {
  VELKIN_GLIB(kGio, g_dbus_connection_call_sync);
  if (real != nullptr) {
    return real(connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags,
                timeout_msec, cancellable, error);
  }
  library_missing(error);
  return nullptr;
}

GDBusConnection* g_dbus_connection_new_for_address_sync(const gchar* address, GDBusConnectionFlags flags,
                                                        GDBusAuthObserver* observer, GCancellable* cancellable,
                                                        GError** error) {
  VELKIN_GLIB(kGio, g_dbus_connection_new_for_address_sync);
  if (real != nullptr) return real(address, flags, observer, cancellable, error);
  library_missing(error);
  return nullptr;
}

gboolean g_dbus_error_is_remote_error(const GError* error) {
  VELKIN_GLIB(kGio, g_dbus_error_is_remote_error);
  return real != nullptr ? real(error) : FALSE;
}

gboolean g_dbus_error_strip_remote_error(GError* error) {
  VELKIN_GLIB(kGio, g_dbus_error_strip_remote_error);
  return real != nullptr ? real(error) : FALSE;
}

const char* g_desktop_app_info_get_filename(GDesktopAppInfo* info) {
  VELKIN_GLIB(kGio, g_desktop_app_info_get_filename);
  return real != nullptr ? real(info) : nullptr;
}

GType g_desktop_app_info_get_type(void) {
  VELKIN_GLIB(kGio, g_desktop_app_info_get_type);
  return real != nullptr ? real() : 0;
}

GFile* g_file_new_for_path(const char* path) {
  VELKIN_GLIB(kGio, g_file_new_for_path);
  return real != nullptr ? real(path) : nullptr;
}

gboolean g_file_trash(GFile* file, GCancellable* cancellable, GError** error) {
  VELKIN_GLIB(kGio, g_file_trash);
  if (real != nullptr) return real(file, cancellable, error);
  library_missing(error);
  return FALSE;
}

GQuark g_io_error_quark(void) {
  VELKIN_GLIB(kGio, g_io_error_quark);
  return real != nullptr ? real() : 0;
}

}  // extern "C"
#pragma GCC visibility pop
