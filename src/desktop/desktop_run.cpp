#include "desktop/desktop_run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "desktop/bridge.h"
#include "desktop/bridge_trace.h"
#include "desktop/gtk_desktop.h"
#include "desktop/main_loop.h"
#include "desktop/native_drops.h"
#include "desktop/uri_schemes.h"
#include "platform/app_dirs.h"
#include "shell/app_context.h"
#include "shell/app_identity.h"
#include "shell/app_protocols.h"
#include "shell/process_entry.h"
#include "shell/app_states.h"
#include "shell/asset_scope.h"
#include "shell/run_events.h"
#include "shell/setup.h"
#include "shell/user_defaults.h"
#include "shell/window_definitions.h"
#include "shell/windows.h"

namespace desktop {

namespace {

constexpr int kFatal = shell::kFatalStartStatus;

// Everything the running application holds. Made on the main thread in the
// GtkApplication's startup and kept until the process ends.
struct Application {
  GtkApplication* app = nullptr;
  shell::AppContext context;
  BridgeTrace trace;
  std::shared_ptr<shell::AssetScope> scope = std::make_shared<shell::AssetScope>();
  std::unique_ptr<GtkDesktop> desktop;
  commands::CommandTable table;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<Bridge> bridge;
  bool activated = false;
  int status = 0;
};

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  std::string label = a.desktop->label_of(GTK_WINDOW(widget));
  // Windows are never destroyed while the application runs: the shell's
  // rules hide them instead.
  (void)shell::on_window_event(*a.desktop, a.desktop->states(), label, shell::WindowEvent::CloseRequested);
  return TRUE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  std::string label = a.desktop->label_of(GTK_WINDOW(widget));
  (void)shell::on_window_event(*a.desktop, a.desktop->states(), label, shell::WindowEvent::FocusLost);
  return FALSE;
}

// Our pages never leave our origin: links to anything else are not followed
// inside the app windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && bridge_allowed_for(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void make_window(Application& a, WebKitWebContext* context, const shell::WindowDefinition& definition) {
  GtkWidget* widget = gtk_application_window_new(a.app);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(definition.size.width), static_cast<int>(definition.size.height));
  if (definition.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(definition.min_size->width);
    geometry.min_height = static_cast<int>(definition.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_decorated(window, definition.decorations);
  gtk_window_set_keep_above(window, definition.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
  if (definition.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (definition.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  const shell::WindowIcon& icon = a.context.default_window_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VELKIN_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("VELKIN_DEVTOOLS") != nullptr);
  if (definition.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create_view), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  a.desktop->add_window(definition.label, window, view);
  a.bridge->attach(content, view, definition.label);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &a);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), &a);

  std::string uri = shell::app_url(definition.url);
  webkit_web_view_load_uri(view, uri.c_str());
  if (definition.maximized) gtk_window_maximize(window);
  if (definition.visible) gtk_widget_show(widget);
  a.trace.note("window", base::compact(base::OrderedJson{{"label", definition.label},
                                                         {"width", definition.size.width},
                                                         {"height", definition.size.height},
                                                         {"visible", definition.visible}}));
}

void on_startup(GApplication*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  a.desktop = std::make_unique<GtkDesktop>(a.app, a.scope, a.trace);
  if (auto installed = shell::install_app_states(a.desktop->states(), shell::AppStateOptions{}, nullptr); !installed) {
    std::fprintf(stderr, "velkin: %s\n", installed.error().c_str());
    std::fflush(stderr);
    _exit(kFatal);
  }

  a.table = commands::build_command_table();
  shell::register_window_commands(a.table, *a.desktop);
  a.dispatcher = std::make_unique<commands::Dispatcher>(*a.desktop, a.table);
  a.bridge = std::make_unique<Bridge>(*a.dispatcher, a.trace);

  WebKitWebContext* context = webkit_web_context_new();
  register_uri_schemes(context, a.scope);
  for (const auto& definition : a.context.windows) make_window(a, context, definition);

  // The parts of the setup that later steps bring (tray, shortcuts, the
  // organizer, deep links) have no service yet and are skipped.
  shell::SetupServices services;
  // Files and images dropped on the windows, files pasted from the file
  // manager, and the drop-target dump of VELKIN_DEBUG_DROPS.
  install_native_drops(*a.desktop, a.table, services);
  if (auto setup = shell::setup_hook(*a.desktop, services); !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    std::fflush(stderr);
    _exit(kFatal);
  }
  // The application lives in its windows, not in a count of them.
  g_application_hold(G_APPLICATION(a.app));
  // A session that ends, or an interrupt from a terminal, quits the way the
  // application's own quit does.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          static_cast<Application*>(data)->desktop->exit(0);
          return G_SOURCE_CONTINUE;
        },
        &a);
  }
}

void on_activate(GApplication*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  if (!a.activated) {
    a.activated = true;
    return;
  }
  // Launched again while running: the second process handed itself over.
  bool any_visible = false;
  for (const auto& definition : a.context.windows) {
    any_visible = any_visible || a.desktop->is_visible(definition.label).value_or(false);
  }
  shell::on_run_event(*a.desktop, a.desktop->states(), {shell::RunEvent::Kind::Reopen, any_visible});
}

void on_shutdown(GApplication*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  if (a.desktop) shell::on_run_event(*a.desktop, a.desktop->states(), {shell::RunEvent::Kind::Exit, false});
}

GtkApplication* new_application(Application& a, GApplicationFlags flags) {
  GtkApplication* app = gtk_application_new(std::string(shell::kIdentifier).c_str(), flags);
  // Registering emits "startup" in the first instance: connect before.
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), &a);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &a);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), &a);
  return app;
}

// GtkApplication with its single-instance registration on the session bus;
// without a bus the application runs on its own. `remote`: another
// instance runs and this one only hands itself over.
GtkApplication* make_application(Application& a, bool& remote) {
  a.app = new_application(a, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(a.app), nullptr, &error)) {
    std::fprintf(stderr, "velkin: single-instance check unavailable (%s) — this launch runs on its own\n",
                 error != nullptr ? error->message : "no session bus");
    g_clear_error(&error);
    g_object_unref(a.app);
    a.app = new_application(a, G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(a.app), nullptr, nullptr);
  }
  remote = g_application_get_is_remote(G_APPLICATION(a.app)) != 0;
  return a.app;
}

}  // namespace

int run(const std::vector<std::string>&) {
  if (auto config = platform::app_config_dir()) {
    shell::ensure_bool_default(*config, shell::kSpellCheckingDefault, true, std::cerr);
  }
  auto context = shell::build_app_context_at_startup(stderr);
  if (!context) return context.error();
  auto* a = new Application();  // lives until the process ends; see below
  a->context = std::move(*context);

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("velkin: cannot open the display — the desktop application needs an X11 session (DISPLAY)\n", stderr);
    return kFatal;
  }
  bool remote = false;
  make_application(*a, remote);
  if (remote) {
    // Another instance runs: it reopens instead. Running a remote
    // application only sends it the activation and waits until that has
    // left, so the request cannot be lost at exit.
    int status = g_application_run(G_APPLICATION(a->app), 0, nullptr);
    g_object_unref(a->app);
    return status;
  }
  g_application_run(G_APPLICATION(a->app), 0, nullptr);
  int status = a->desktop ? a->desktop->exit_status() : 0;
  // Watchers, the blocking pool and the command thread may still be at work
  // and hold on to the application's objects: end the process here rather
  // than tear them down under their feet.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace desktop
