#include "base/sys_error.h"
#include "platform/launcher.h"

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <system_error>
#include <utility>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Owns a GLib error and gives its message as the failure text.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  std::string message() const { return error != nullptr ? error->message : "unknown error"; }
};

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

base::Result<std::string> file_uri(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return base::fail("the path holds a NUL byte");
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return base::fail(base::system_error_text(ec));
  ErrorHolder err;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &err.error);
  if (uri == nullptr) return base::fail(err.message());
  std::string text(uri);
  g_free(uri);
  return text;
}

}  // namespace

bool is_launchable_url(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return false;
  }
  if (colon + 1 == url.size()) return false;
  for (char c : url) {
    // Control characters and spaces never belong in a link handed on.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

GioLauncher::GioLauncher() : GioLauncher(Options{}) {}

GioLauncher::GioLauncher(Options options) : options_(std::move(options)) {}

base::Status GioLauncher::spawn(const std::vector<std::string>& arguments) {
  std::vector<const gchar*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the child through an
  // intermediate process: nothing waits for the opened program and no zombie
  // is left behind. Its standard output goes nowhere, since a headless run
  // prints its own JSON there.
  ErrorHolder err;
  gboolean started =
      g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, &err.error);
  if (!started) return base::fail(err.message());
  return {};
}

base::Status GioLauncher::open_uri(const std::string& uri) {
  // A URI always begins with its scheme, never with "-", so the opener
  // cannot read it as an option.
  return spawn({options_.open_program, "open", uri});
}

base::Status GioLauncher::open_path(const fs::path& path) {
  auto uri = file_uri(path);
  if (!uri) return base::fail(uri.error());
  return open_uri(*uri);
}

base::Status GioLauncher::open_url(std::string_view url) {
  if (!is_launchable_url(url)) return base::fail("not an absolute link with a scheme");
  return open_uri(std::string(url));
}

base::Status GioLauncher::show_items(const std::string& uri) {
  ErrorHolder err;
  GDBusConnection* bus = nullptr;
  if (options_.session_bus_address.empty()) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  } else {
    bus = g_dbus_connection_new_for_address_sync(
        options_.session_bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err.error);
  }
  if (bus == nullptr) return base::fail(err.message());
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(options_.file_manager_timeout.count()), nullptr, &err.error);
  g_object_unref(bus);
  if (reply == nullptr) return base::fail(err.message());
  g_variant_unref(reply);
  return {};
}

base::Status GioLauncher::reveal(const fs::path& file) {
  auto uri = file_uri(file);
  if (!uri) return base::fail(uri.error());
  if (show_items(*uri)) return {};
  // No file manager on the bus (or none that answered): the folder holding
  // the file is the next best thing.
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (ec) return base::fail(base::system_error_text(ec));
  return open_path(absolute.parent_path());
}

std::optional<fs::path> GioLauncher::find_application(std::string_view name) {
  std::optional<fs::path> found;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr && !found; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* shown = g_app_info_get_name(info);
    if (shown == nullptr || std::string_view(shown) != name || !G_IS_DESKTOP_APP_INFO(info)) continue;
    if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info))) found = fs::path(file);
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

base::Status GioLauncher::open_with(const fs::path& application, const fs::path& file) {
  // Both are absolute paths, so neither can be read as an option.
  if (!application.is_absolute() || !file.is_absolute()) return base::fail("the application and the file must be absolute paths");
  for (const fs::path* path : {&application, &file}) {
    if (path->native().find('\0') != std::string::npos) return base::fail("the path holds a NUL byte");
  }
  return spawn({options_.open_program, "launch", application.string(), file.string()});
}

Launcher& system_launcher() {
  static GioLauncher launcher;
  return launcher;
}

}  // namespace platform
