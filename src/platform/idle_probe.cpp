/*
 * Asks two independent sources how long the user has been idle, and answers nothing when a source
 * cannot tell. The X probe resolves its functions at run time, opens a display for one query and
 * closes it again. The logind probe reads the session's properties over the system bus, then
 * leaves the arithmetic to a pure function that takes the clock as an argument. Neither probe
 * keeps a connection of its own between calls; what lasts is the table of X functions.
 */
#include "platform/idle_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <time.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// libX11 and libXss, opened once; none of their functions when either is
// missing.
struct XLibraries {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XDefaultRootWindow) default_root = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XScreenSaverQueryExtension) query_extension = nullptr;
  decltype(&XScreenSaverAllocInfo) alloc_info = nullptr;
  decltype(&XScreenSaverQueryInfo) query_info = nullptr;
  // True only once all seven pointers are bound; callers must check it before calling through any
  // of them, since a failed load can leave some set and others null.
  bool ready = false;
};

template <class F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

// The static local is initialised once, even with concurrent first callers, so a failed load is
// remembered too and not tried again. The handles are not closed, which keeps the bound pointers
// valid.
const XLibraries& x_libraries() {
  static const XLibraries libraries = [] {
    XLibraries x;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* xss = x11 ? dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!x11 || !xss) return x;
    // The && chain stops at the first missing symbol and leaves ready false.
    x.ready = bind(x11, "XOpenDisplay", x.open_display) && bind(x11, "XCloseDisplay", x.close_display) &&
              bind(x11, "XDefaultRootWindow", x.default_root) && bind(x11, "XFree", x.free) &&
              bind(xss, "XScreenSaverQueryExtension", x.query_extension) &&
              bind(xss, "XScreenSaverAllocInfo", x.alloc_info) && bind(xss, "XScreenSaverQueryInfo", x.query_info);
    return x;
  }();
  return libraries;
}

std::uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

std::optional<std::chrono::milliseconds> x_idle_time() {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) return std::nullopt;
  const XLibraries& x = x_libraries();
  if (!x.ready) return std::nullopt;
  Display* display = x.open_display(display_name);
  if (!display) return std::nullopt;
  std::optional<std::chrono::milliseconds> idle;
  int event_base = 0;
  int error_base = 0;
  if (x.query_extension(display, &event_base, &error_base)) {
    // XScreenSaverAllocInfo allocates the struct, so it is released with XFree whether or not the
    // query succeeds.
    if (XScreenSaverInfo* info = x.alloc_info()) {
      if (x.query_info(display, x.default_root(display), info)) idle = std::chrono::milliseconds(info->idle);
      x.free(info);
    }
  }
  x.close_display(display);
  return idle;
}

std::optional<std::chrono::milliseconds> logind_idle_from(bool idle_hint, std::uint64_t idle_since_monotonic_us,
                                                          std::uint64_t now_monotonic_us) {
  // The order of these cases matters: an active session is 0 even without a time, and only an idle
  // one needs it. A start at or after now gives 0, as the unsigned subtraction would otherwise
  // wrap. For example, since 5,000,000 and now 7,500,999 give 2,500,999 µs, cut to 2500 ms.
  if (!idle_hint) return std::chrono::milliseconds(0);
  if (idle_since_monotonic_us == 0) return std::nullopt;
  if (now_monotonic_us <= idle_since_monotonic_us) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds((now_monotonic_us - idle_since_monotonic_us) / 1000);
}

std::optional<std::chrono::milliseconds> logind_idle_time(std::chrono::milliseconds limit) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // The call consumes the floating argument tuple, so only the reply needs unref. `limit` is the
  // wait for this reply in milliseconds.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", "org.freedesktop.login1.Session"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(limit.count()), nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  gboolean hint = FALSE;
  guint64 since = 0;
  const bool has_hint = g_variant_lookup(properties, "IdleHint", "b", &hint);
  // When this property is absent `since` stays 0, which logind_idle_from reads as no time known.
  g_variant_lookup(properties, "IdleSinceHintMonotonic", "t", &since);
  g_variant_unref(properties);
  g_variant_unref(reply);
  if (!has_hint) return std::nullopt;
  return logind_idle_from(hint, since, monotonic_us());
}

}  // namespace platform
