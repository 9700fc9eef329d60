#include "desktop/desktop_run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "desktop/bridge.h"
#include "desktop/bridge_trace.h"
#include "desktop/gtk_desktop.h"
#include "desktop/keybinder_shortcuts.h"
#include "desktop/link_scheme.h"
#include "desktop/main_loop.h"
#include "desktop/menu_bar.h"
#include "desktop/tray_icon.h"
#include "desktop/native_drops.h"
#include "desktop/page_revival.h"
#include "desktop/private_browser_views.h"
#include "models/compute_queue.h"
#include "organizer/organizer_state.h"
#include "desktop/uri_schemes.h"
#include "desktop/web_compositing_policy.h"
#include "desktop/x11_focus.h"
#include "platform/app_dirs.h"
#include "platform/environment.h"
#include "platform/launcher.h"
#include "platform/render_node.h"
#include "shell/brief_supervisor.h"
#include "shell/app_context.h"
#include "shell/app_icon.h"
#include "shell/app_identity.h"
#include "shell/app_protocols.h"
#include "shell/process_entry.h"
#include "shell/app_states.h"
#include "shell/inline_commands.h"
#include "shell/local_queue_event.h"
#include "shell/private_browser.h"
#include "shell/organizer_start.h"
#include "shell/asset_scope.h"
#include "shell/builtin_operations.h"
#include "shell/deep_links.h"
#include "shell/global_shortcuts.h"
#include "shell/headless_switch.h"
#include "shell/run_events.h"
#include "shell/save_handshake.h"
#include "shell/setup.h"
#include "shell/shell_preferences.h"
#include "shell/updater_commands.h"
#include "shell/user_defaults.h"
#include "shell/vault_host.h"
#include "shell/web_compositing.h"
#include "vault/vault_recovery.h"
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
  commands::CommandTable builtins;
  std::unique_ptr<commands::Dispatcher> builtin_dispatcher;
  std::unique_ptr<Bridge> bridge;
  // What the start-up setup reaches of the subsystems this build has.
  shell::SetupServices services;
  std::unique_ptr<KeybinderShortcuts> shortcuts;
  std::unique_ptr<GtkPrivateBrowserViews> private_views;
  bool activated = false;
  // The start-up is done (the windows and the setup), and a quit signal
  // that came before it.
  bool started = false;
  bool quit_signalled = false;
  std::vector<guint> quit_signals;
  int status = 0;
  // Launched with --automation: a WebDriver session may drive the windows.
  bool automation = false;
  // Whether every web view may composite with OpenGL (chosen at start-up).
  shell::WebCompositing compositing = shell::WebCompositing::EngineDefault;
  // velkin:// links: this launch's own, and where the links that later
  // launches hand over go (set by the setup).
  std::vector<std::string> launch_links;
  std::function<void(const std::vector<std::string>&)> on_links;
};

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
  // A keyboard grab (a global shortcut's keys going down) reads as a
  // focus-out, though the window keeps the keyboard: not a blur.
  if (has_input_focus(GTK_WINDOW(widget))) return FALSE;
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

// A page whose web process crashed (or passed WebKit's memory limit) is
// loaded again rather than left blank; see PageRevival for the limit.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
  std::string label = a.desktop->label_of(view);
  auto* revival = static_cast<PageRevival*>(g_object_get_data(G_OBJECT(view), "velkin-page-revival"));
  bool reload = revival != nullptr && revival->allow(base::real_clock().steady_now());
  std::fprintf(stderr, "velkin: the %s window's web process %s; %s\n", label.c_str(), why,
               reload ? "loading its page again" : "it crashed too often to load again now");
  a.trace.note("web-process-ended", base::compact(base::OrderedJson{{"window", label}, {"reason", why}, {"reloaded", reload}}));
  if (reload) webkit_web_view_reload(view);
}

// The web process's memory rule (see on_startup).
constexpr guint kWebProcessMemoryLimitMb = 1024;
constexpr gdouble kWebProcessMemoryPollSeconds = 5;

constexpr const char* kDeferredUri = "velkin-deferred-uri";

// Loads the page a hidden window was made without, once.
void load_deferred_page(WebKitWebView* view) {
  auto* uri = static_cast<char*>(g_object_steal_data(G_OBJECT(view), kDeferredUri));
  if (uri == nullptr) return;
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
}

// How long after the main window's page has loaded the hidden windows' pages
// begin: the main page then fetches its screen's code, asks for the first
// rows and paints them, on the one web process all the pages share. (A
// second was too short on a busy machine: the three pages' scripts came
// before the first rows' frame.)
constexpr guint kHiddenPagesDelayMs = 3000;

void on_main_page_load_changed(WebKitWebView* main_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(main_view, reinterpret_cast<gpointer>(on_main_page_load_changed), data);
  auto& a = *static_cast<Application*>(data);
  g_timeout_add(kHiddenPagesDelayMs, +[](gpointer app) -> gboolean {
    auto& a = *static_cast<Application*>(app);
    for (const auto& definition : a.context.windows) {
      if (WebKitWebView* view = a.desktop->view(definition.label)) load_deferred_page(view);
    }
    return G_SOURCE_REMOVE;
  }, &a);
}

// `related`, when given, is the view whose web process this window's page
// shares (see on_startup). `defer_load`: the page loads later (see on_startup).
void make_window(Application& a, WebKitWebContext* context, const shell::WindowDefinition& definition,
                 WebKitWebView* related, bool defer_load = false) {
  GtkWidget* widget = gtk_application_window_new(a.app);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, definition.title.c_str());
  const int width = static_cast<int>(definition.size.width);
  const int height = static_cast<int>(definition.size.height);
  gtk_window_set_default_size(window, width, height);
  if (!definition.resizable) {
    // GTK gives a window the user may not resize its child's natural size,
    // which for a web view follows the page: the window keeps the size it
    // is defined with instead, as the smallest and largest it may have.
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  } else if (definition.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(definition.min_size->width);
    geometry.min_height = static_cast<int>(definition.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, definition.decorations);
  gtk_window_set_keep_above(window, definition.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
  if (definition.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A transparent window shows what lies behind it only where a compositor
  // blends it in; without one its clear pixels would show whatever the
  // screen held, so it stays opaque.
  bool see_through = false;
  if (definition.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    GdkVisual* visual = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (visual != nullptr) {
      gtk_widget_set_visual(widget, visual);
      gtk_widget_set_app_paintable(widget, TRUE);
      see_through = true;
    }
  }
  const shell::WindowIcon& icon = a.context.default_window_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // A related view takes its web context and whether automation controls it
  // from the view it is related to; each window keeps a content manager of
  // its own, which is how the bridge tells the windows' messages apart.
  auto* view = WEBKIT_WEB_VIEW(
      related != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                         "is-controlled-by-automation", a.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  apply_web_compositing(view, a.compositing);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const bool devtools = platform::process_getenv("VELKIN_DEVTOOLS").has_value();
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, devtools);
  if (see_through) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create_view), nullptr);
  g_object_set_data_full(G_OBJECT(view), "velkin-page-revival", new PageRevival,
                         [](gpointer p) { delete static_cast<PageRevival*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &a);
  // The page fills an overlay, over which the private browser's tabs lie.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(overlay);

  a.desktop->add_window(definition.label, window, view);
  a.bridge->attach(content, view, definition.label);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), &a);

  std::string uri = shell::app_url(definition.url);
  if (defer_load) {
    // Kept on the view until load_deferred_page; showing the window loads it at once.
    g_object_set_data_full(G_OBJECT(view), kDeferredUri, g_strdup(uri.c_str()), g_free);
    g_signal_connect_swapped(widget, "show", G_CALLBACK(load_deferred_page), view);
  } else {
    webkit_web_view_load_uri(view, uri.c_str());
  }
  if (definition.maximized) gtk_window_maximize(window);
  if (definition.visible) gtk_widget_show(widget);
  a.trace.note("window", base::compact(base::OrderedJson{{"label", definition.label},
                                                         {"width", definition.size.width},
                                                         {"height", definition.size.height},
                                                         {"visible", definition.visible}}));
}

// A WebDriver session's first window is the main window; the others are
// reachable as its further windows, since every view is automation's.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  if (GtkWindow* main = a.desktop->window(shell::kMainWindow)) gtk_window_present(main);
  return a.desktop->view(shell::kMainWindow);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(shell::kProductName).c_str());
  const shell::SemanticVersion& version = a.context.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &a);
  a.trace.note("automation", "session started");
}

void on_startup(GApplication*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  a.trace.note("startup", "begun");
  a.compositing = shell::choose_web_compositing({}, [] { return platform::machine_has_render_node(); });
  if (a.compositing == shell::WebCompositing::Never) a.trace.note("compositing", "never: no GPU render node");
  a.desktop = std::make_unique<GtkDesktop>(a.app, a.scope, a.trace);
  if (auto installed = shell::install_app_states(a.desktop->states(), shell::AppStateOptions{}, nullptr); !installed) {
    std::fprintf(stderr, "velkin: %s\n", installed.error().c_str());
    std::fflush(stderr);
    _exit(kFatal);
  }

  // The vault-changing commands reach the running application through its
  // VaultHost; the active vault's watcher recovers through it when the
  // vault's folder vanishes.
  if (auto vaults = shell::install_vault_host(*a.desktop)) {
    a.services.recover_removed_active_vault = [vaults](const std::filesystem::path& root) {
      return vault::recover_removed_active_vault(*vaults, root);
    };
  }
  a.table = commands::build_command_table();
  shell::register_window_commands(a.table, *a.desktop);
  // summon and set_app_icon (the icon change is the shell's own operation).
  shell::register_inline_commands(a.table, *a.desktop, [&a](std::optional<shell::AppIconVariant> variant) {
    shell::set_app_icon_variant(*a.desktop, variant ? shell::app_icon_variant_name(*variant) : std::string_view());
  });
  // The save handshake (quit_flush_done, restart_after_flush) and the shell
  // preferences (set_hide_on_blur, set_dock_visible, set_demo_mode).
  shell::register_save_handshake_commands(a.table, *a.desktop);
  shell::register_shell_preference_commands(a.table, *a.desktop);
  // Global shortcuts: X11 key grabs whose presses run the shell's handler on
  // the main loop; set_summon_shortcut rebinds them; the setup registers the
  // defaults and empties the slot of one it could not grab.
  a.shortcuts = std::make_unique<KeybinderShortcuts>([&a](const shell::Accelerator& pressed) {
    a.trace.note("shortcut", shell::accelerator_text(pressed));
    shell::on_global_shortcut(*a.desktop, a.desktop->states(), pressed, shell::ShortcutState::Pressed);
  });
  shell::register_shortcut_commands(a.table, *a.shortcuts);
  // Private browser tabs over the main window's page.
  a.private_views = std::make_unique<GtkPrivateBrowserViews>(
      [&a]() -> GtkOverlay* {
        GtkWindow* main = a.desktop->window(shell::kMainWindow);
        GtkWidget* child = main != nullptr ? gtk_bin_get_child(GTK_BIN(main)) : nullptr;
        return child != nullptr && GTK_IS_OVERLAY(child) ? GTK_OVERLAY(child) : nullptr;
      },
      [&a](std::string_view event, const base::OrderedJson& payload) {
        a.desktop->emit_to(shell::kMainWindow, event, payload);
      },
      a.compositing);
  shell::private_browser::register_private_browser_commands(a.table, *a.desktop, *a.private_views);
  a.services.register_global_shortcut = [s = a.shortcuts.get()](std::string_view accelerator) {
    return shell::register_accelerator(*s, accelerator);
  };
  a.services.clear_shortcut_slot = [d = a.desktop.get()](std::string_view action) {
    shell::clear_chord_slot(d->states(), action);
  };
  a.dispatcher = std::make_unique<commands::Dispatcher>(*a.desktop, a.table);
  // The shell's built-in operations, admitted by the context's permission
  // tables; the self-updater's (check, download and install) come first and
  // keep their handlers.
  shell::register_updater_commands(a.builtins, std::make_shared<shell::Updater>());
  shell::register_builtin_operations(a.builtins, *a.desktop, a.context.permissions.resolved);
  a.builtin_dispatcher = std::make_unique<commands::Dispatcher>(*a.desktop, a.builtins);
  a.bridge = std::make_unique<Bridge>(*a.dispatcher, *a.builtin_dispatcher, a.context.permissions.resolved, a.trace);
  a.bridge->on_page_message([&a](const std::string& label) { a.desktop->page_spoke(label); });

  // The web process gives back its caches and collects its garbage once it
  // holds more than a third of this limit (everything it can at half), as
  // looked at every few seconds: left to WebKit's defaults, which scale with
  // the machine's memory, it kept what one use of the windows had made.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kWebProcessMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // Every page and asset comes from the application itself: nothing is
  // worth keeping in WebKit's caches for a browser's back and forward.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (a.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &a);
  }
  register_uri_schemes(context, a.scope);
  // The windows' pages share one web process: a process of its own for each
  // would cost every window the process's start-up (a second or more on a
  // slow machine, all four at once at start) and its memory, for pages that
  // are seldom busy at once. The main window's view comes first; the others
  // are related to it. VELKIN_WEB_PROCESS_PER_WINDOW keeps one process each.
  const bool shared_process = !platform::process_getenv("VELKIN_WEB_PROCESS_PER_WINDOW").has_value();
  WebKitWebView* main_view = nullptr;
  for (const auto& definition : a.context.windows) {
    if (definition.label != shell::kMainWindow) continue;
    make_window(a, context, definition, nullptr);
    main_view = a.desktop->view(definition.label);
  }
  // A hidden window's page waits until the main window's has loaded (and a
  // moment more), or until the window is shown: loading all four at once
  // held up the main window's first rows on the web process they share.
  for (const auto& definition : a.context.windows) {
    if (definition.label == shell::kMainWindow) continue;
    make_window(a, context, definition, shared_process ? main_view : nullptr,
                main_view != nullptr && !definition.visible);
  }
  if (main_view != nullptr) g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_page_load_changed), &a);

  // The rest of the setup's services; those of subsystems not built yet (the
  // daily brief, the compute queue) stay empty and their steps are skipped.
  // No Dock on Linux: the policy is only recorded.
  a.services.set_accessory_activation_policy = [](shell::Desktop& d) {
    d.set_activation_policy(shell::ActivationPolicy::Accessory);
  };
  {
    // The tray icon and the application menu; their Quit items save first.
    a.services.register_brief_supervisor = shell::register_brief_supervisor;
    shell::QuitAction quit = [](shell::Desktop& d) { shell::graceful_shutdown(d, false); };
    a.services.install_tray_icon = [&a, quit](shell::Desktop&) {
      return install_tray_icon(a.app, *a.desktop, a.context.default_window_icon, quit);
    };
    a.services.install_app_menu = [&a, quit](shell::Desktop&) { return install_menu_bar(a.app, *a.desktop, quit); };
    // Every change of the compute queue reaches the main and chat windows.
    a.services.install_compute_listener = [](shell::Desktop& d) {
      if (auto queue = d.states().find<models::compute::ComputeState>()) {
        queue->shared()->set_listener([&d](const base::OrderedJson& status) { shell::emit_local_queue(d, status); });
      }
    };
  }
  // The organizer's handle, which the vault commands nudge and the active
  // vault's watcher queues changed notes on.
  auto organizer_state = std::make_shared<organizer::OrganizerState>();
  a.services.enqueue_organizer_changes = [handle = organizer_state->handle](
                                             const std::filesystem::path& root,
                                             const std::vector<std::filesystem::path>& paths) {
    handle.enqueue(root, paths);
  };
  a.services.register_organizer_state = [organizer_state](commands::StateRegistry& states) {
    states.add<organizer::OrganizerState>(organizer_state);
  };
  // The organizer's worker, on the desktop as its host.
  a.services.spawn_organizer = shell::start_organizer_worker;
  // velkin:// links: those later launches hand over ("open") and this
  // launch's own, each to the workspace's link handler.
  a.services.handle_deep_link = [](shell::Desktop& desktop, std::string_view url) {
    shell::handle_deep_link(desktop, url, platform::system_launcher());
  };
  a.services.subscribe_deep_links = [&a](auto on_urls) { a.on_links = std::move(on_urls); };
  a.services.launch_deep_links = [&a] { return std::optional<std::vector<std::string>>(a.launch_links); };
  // Files and images dropped on the windows, files pasted from the file
  // manager, and the drop-target dump of VELKIN_DEBUG_DROPS.
  install_native_drops(*a.desktop, a.table, a.services);
  if (auto setup = shell::setup_hook(*a.desktop, a.services); !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    std::fflush(stderr);
    _exit(kFatal);
  }
  // The application lives in its windows, not in a count of them.
  g_application_hold(G_APPLICATION(a.app));
  a.started = true;
  a.trace.note("startup", "done");
  if (a.quit_signalled) shell::graceful_shutdown(*a.desktop, false);
}

// A session that ends, or an interrupt from a terminal, quits the way the
// application's own quit does: every window saves first, and a window
// that cannot save keeps the application running. Watched from the
// process's first moment: a signal during the start-up quits once the
// windows exist rather than ending the process on the spot.
gboolean on_quit_signal(gpointer data) {
  auto& a = *static_cast<Application*>(data);
  if (a.started) {
    shell::graceful_shutdown(*a.desktop, false);
  } else {
    a.quit_signalled = true;
  }
  return G_SOURCE_CONTINUE;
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

// Links handed over by another launch (see run()).
void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto& a = *static_cast<Application*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri == nullptr) continue;
    a.trace.note("deep-link", uri);
    urls.emplace_back(uri);
    g_free(uri);
  }
  if (a.on_links && !urls.empty()) a.on_links(urls);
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
  g_signal_connect(app, "open", G_CALLBACK(on_open), &a);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), &a);
  return app;
}

// GtkApplication with its single-instance registration on the session bus;
// without a bus the application runs on its own. `remote`: another
// instance runs and this one only hands itself over.
GtkApplication* make_application(Application& a, bool& remote) {
  a.app = new_application(a, G_APPLICATION_HANDLES_OPEN);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(a.app), nullptr, &error)) {
    std::fprintf(stderr, "velkin: single-instance check unavailable (%s) — this launch runs on its own\n",
                 error != nullptr ? error->message : "no session bus");
    g_clear_error(&error);
    g_object_unref(a.app);
    a.app = new_application(a, GApplicationFlags(G_APPLICATION_NON_UNIQUE | G_APPLICATION_HANDLES_OPEN));
    g_application_register(G_APPLICATION(a.app), nullptr, nullptr);
  }
  remote = g_application_get_is_remote(G_APPLICATION(a.app)) != 0;
  return a.app;
}

// Sends this launch's links to the running instance ("open" there) and
// waits until the message has left.
int hand_links_over(GApplication* app, const std::vector<std::string>& links) {
  std::vector<GFile*> files;
  for (const auto& link : links) files.push_back(g_file_new_for_uri(link.c_str()));
  g_application_open(app, files.data(), static_cast<gint>(files.size()), "");
  if (GDBusConnection* bus = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  for (GFile* file : files) g_object_unref(file);
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  auto* a = new Application();  // lives until the process ends; see below
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) a->quit_signals.push_back(g_unix_signal_add(signal, on_quit_signal, a));
  if (auto config = platform::app_config_dir()) {
    shell::ensure_bool_default(*config, shell::kSpellCheckingDefault, true, std::cerr);
  }
  auto context = shell::build_app_context_at_startup(stderr);
  if (!context) return context.error();
  a->context = std::move(*context);

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("velkin: cannot open the display — the desktop application needs an X11 session (DISPLAY)\n", stderr);
    return kFatal;
  }
  // This thread owns the default main context from here on, not only while
  // g_application_run iterates it: the setup runs inside the registration
  // below and may act on windows (a launch link brings the main window
  // forward), which must then happen at once rather than wait for a loop
  // that is not running yet (main_loop.h).
  g_main_context_acquire(g_main_context_default());
  register_link_scheme();
  // Only velkin:// links are taken from the command line; they must be known
  // before registering, which runs the setup in the first instance.
  a->launch_links = shell::launch_links(args);
  a->automation = shell::automation_requested(args);
  bool remote = false;
  make_application(*a, remote);
  if (remote) {
    // Only hands itself over: a signal ends it as usual.
    for (guint source : a->quit_signals) g_source_remove(source);
  }
  if (remote && !a->launch_links.empty()) {
    // The application object stays registered until the process ends.
    return hand_links_over(G_APPLICATION(a->app), a->launch_links);
  }
  if (remote) {
    // Automation is the first instance's to allow; a running one is never
    // turned over to a driver from outside.
    if (a->automation) {
      std::fputs("velkin: another instance is running — it is brought forward, without automation\n", stderr);
    }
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
