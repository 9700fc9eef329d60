/*
 * Runs private browser tabs as WebKit views stacked on the main window's overlay. Each public
 * method hops to the main thread through on_main or run_on_main_and_wait and calls its `_here`
 * counterpart, which does the work, so the tab map and the shared web context are touched on that
 * thread alone. Every view carries a pointer to its Tab, which the signal handlers use to place
 * the view, filter navigation and emit state events to the front end. Closing a tab has to cut
 * those links before the Tab is freed.
 */
#include "desktop/private_browser_views.h"

#include <cmath>
#include <utility>

#include "base/json.h"
#include "desktop/main_loop.h"
#include "desktop/web_compositing_policy.h"
#include "shell/private_browser_media.h"

namespace desktop {

namespace {

using shell::private_browser::allows_navigation;
using Tab = GtkPrivateBrowserViews::Tab;

// Object data keys: the first holds a view's Tab pointer, the second marks an overlay that already
// has the position handler.
constexpr const char* kTabKey = "velkin-private-tab";
constexpr const char* kPositionedKey = "velkin-private-positions";

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// The overlay places a tab at its bounds (logical pixels); its own page and
// anything else keep the overlay's default placement.
gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  auto* tab = static_cast<Tab*>(g_object_get_data(G_OBJECT(widget), kTabKey));
  if (tab == nullptr) return FALSE;
  // Each value is rounded to the nearest pixel on its own, halves away from zero: an x of 10.5
  // becomes 11 and a width of 200.4 becomes 200.
  allocation->x = static_cast<int>(std::lround(tab->bounds.x));
  allocation->y = static_cast<int>(std::lround(tab->bounds.y));
  allocation->width = static_cast<int>(std::lround(tab->bounds.width));
  allocation->height = static_cast<int>(std::lround(tab->bounds.height));
  return TRUE;
}

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

// A page that wants a new window gets none; an address it may open becomes
// a request to the front end, which may open it in a tab.
void ask_for_new_window(const Tab& tab, const char* uri) {
  // The same address filter as for navigation inside a tab, so the front end is not asked about an
  // address the tab itself could not load.
  if (uri == nullptr || !allows_navigation(uri)) return;
  tab.owner->emit(shell::private_browser::kNewWindowEvent, shell::private_browser::new_window_request(tab.tab_id, uri));
}

// TRUE means the decision was made here; FALSE leaves it to WebKit's default, which lets the load
// go on. Each refusal therefore needs both the ignore call and TRUE.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& tab = *static_cast<Tab*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = request_uri(action);
      // A request without an address is refused along with the disallowed ones.
      if (uri != nullptr && allows_navigation(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      ask_for_new_window(tab, request_uri(action));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A response the view cannot show would become a download.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Returning null tells WebKit that no view was made for the page.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  ask_for_new_window(*static_cast<Tab*>(data), request_uri(action));
  return nullptr;
}

// Only the two ends of a load are reported: started as loading, finished as not loading. WebKit
// also signals finished after a failed load, so the front end's loading state is cleared then too.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const auto& tab = *static_cast<Tab*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  tab.owner->emit(shell::private_browser::kStateEvent,
                  shell::private_browser::load_state(tab.tab_id, uri_of(view), event == WEBKIT_LOAD_STARTED));
}

// WebKit has no title until the page supplies one; null is sent as an empty title.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const auto& tab = *static_cast<Tab*>(data);
  const char* title = webkit_web_view_get_title(view);
  tab.owner->emit(shell::private_browser::kStateEvent,
                  shell::private_browser::title_state(tab.tab_id, uri_of(view), title != nullptr ? title : ""));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// The finish call hands over either a value or an error, and both belong to this function, so both
// are released even though neither is used.
void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Errors inside the page are not the caller's concern.
  g_clear_error(&error);
  if (value != nullptr) g_object_unref(value);
}

// Carries the callback through WebKit's untyped user data pointer. request_playback_state_here
// allocates it and on_probe_done frees it.
struct StateReply {
  std::function<void(int)> reply;
};

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership at once, so the callback is freed on every path, including the early return.
  std::unique_ptr<StateReply> pending(static_cast<StateReply*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // When the probe could not be evaluated, the callback is dropped without being called.
  if (value == nullptr) {
    g_clear_error(&error);
    return;
  }
  // A result that is not a number counts as 0.
  int state = jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
  g_object_unref(value);
  pending->reply(state);
}

// The common answer of the operations that need an existing tab; close_here does not use it.
base::Status missing() { return base::fail(std::string(shell::private_browser::kUnavailable)); }

// The answer of `work`, computed on the main loop (at once when called there).
template <class T, class F>
T on_main(F&& work) {
  // The answer lives on the calling thread's stack and is filled in by reference, which works
  // because the call below returns only after the work has run. T must be default constructible
  // and assignable.
  T answer{};
  run_on_main_and_wait([&] { answer = work(); });
  return answer;
}

}  // namespace

GtkPrivateBrowserViews::GtkPrivateBrowserViews(std::function<GtkOverlay*()> main_overlay, Emit emit,
                                               shell::WebCompositing compositing)
    : main_overlay_(std::move(main_overlay)), emit_(std::move(emit)), compositing_(compositing) {}

// Touches GTK directly without hopping threads, so it must run on the main thread. Handlers are
// disconnected first so that nothing signalled during destruction reaches a Tab, and the shared
// context is released after the views that use it.
GtkPrivateBrowserViews::~GtkPrivateBrowserViews() {
  for (auto& [label, tab] : tabs_) {
    g_signal_handlers_disconnect_by_data(tab->view, tab.get());
    g_object_set_data(G_OBJECT(tab->view), kTabKey, nullptr);
    gtk_widget_destroy(GTK_WIDGET(tab->view));
  }
  if (context_ != nullptr) g_object_unref(context_);
}

// Made when the first tab is created and then kept until the destructor. The download handler is
// connected only here, so one connection covers every tab.
WebKitWebContext* GtkPrivateBrowserViews::context() {
  if (context_ == nullptr) {
    context_ = webkit_web_context_new();
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);
  }
  return context_;
}

// The map's transparent comparison finds a string_view without building a string. The returned
// pointer is borrowed and ends when the tab is closed.
Tab* GtkPrivateBrowserViews::find(std::string_view label) const {
  auto it = tabs_.find(label);
  return it == tabs_.end() ? nullptr : it->second.get();
}

WebKitWebView* GtkPrivateBrowserViews::view(std::string_view label) const {
  Tab* tab = find(label);
  return tab != nullptr ? tab->view : nullptr;
}

bool GtkPrivateBrowserViews::exists_here(std::string_view label) { return find(label) != nullptr; }

bool GtkPrivateBrowserViews::main_window_exists_here() { return main_overlay_() != nullptr; }

base::Status GtkPrivateBrowserViews::create_here(std::string_view label, std::string_view tab_id, const std::string& url,
                                            const shell::private_browser::Bounds& bounds) {
  GtkOverlay* overlay = main_overlay_();
  if (overlay == nullptr) return base::fail(std::string(shell::private_browser::kNoMainWindow));
  // The position handler is connected once per overlay, however many tabs it gets. The mark sits
  // on the overlay rather than in this object, so a new main window's overlay gets its own
  // handler.
  if (g_object_get_data(G_OBJECT(overlay), kPositionedKey) == nullptr) {
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);
    g_object_set_data(G_OBJECT(overlay), kPositionedKey, GINT_TO_POINTER(1));
  }
  auto tab = std::make_unique<Tab>();
  tab->owner = this;
  tab->tab_id = std::string(tab_id);
  tab->bounds = bounds;
  // No user content manager of ours: no bridge and no injected scripts.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "is-ephemeral", TRUE, nullptr));
  apply_web_compositing(view, compositing_);
  tab->view = view;
  // The Tab stays at this heap address when its unique_ptr moves into the map, so the handlers can
  // keep the raw pointer.
  Tab* raw = tab.get();
  // Set before the view joins the overlay; without it the first layout would treat the tab as an
  // ordinary child and ignore its bounds.
  g_object_set_data(G_OBJECT(view), kTabKey, raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), raw);
  // Keyboard focus stays with the front end until the user clicks the page.
  gtk_overlay_add_overlay(overlay, GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  tabs_.emplace(std::string(label), std::move(tab));
  // Loading comes last, with the handlers connected and the tab registered, so that the first
  // navigation is already filtered and its start reported.
  webkit_web_view_load_uri(view, url.c_str());
  return {};
}

base::Status GtkPrivateBrowserViews::set_bounds_here(std::string_view label,
                                                     const shell::private_browser::Bounds& bounds) {
  Tab* tab = find(label);
  if (tab == nullptr) return missing();
  tab->bounds = bounds;
  // The new bounds take effect at the next layout, when the overlay asks on_child_position again.
  gtk_widget_queue_resize(GTK_WIDGET(tab->view));
  return {};
}

base::Status GtkPrivateBrowserViews::set_visible_here(std::string_view label, bool visible) {
  Tab* tab = find(label);
  if (tab == nullptr) return missing();
  if (visible) {
    gtk_widget_show(GTK_WIDGET(tab->view));
  } else {
    // Hiding keeps the view, its page and its handlers, so a hidden tab still reports loads and
    // titles.
    gtk_widget_hide(GTK_WIDGET(tab->view));
  }
  return {};
}

base::Status GtkPrivateBrowserViews::load_here(std::string_view label, const std::string& url) {
  Tab* tab = find(label);
  if (tab == nullptr) return missing();
  webkit_web_view_load_uri(tab->view, url.c_str());
  return {};
}

base::Status GtkPrivateBrowserViews::reload_here(std::string_view label) {
  Tab* tab = find(label);
  if (tab == nullptr) return missing();
  webkit_web_view_reload(tab->view);
  return {};
}

// Success means only that the script was handed to WebKit. It runs later, and on_script_done
// discards its result and any error.
base::Status GtkPrivateBrowserViews::evaluate_here(std::string_view label, const std::string& script) {
  Tab* tab = find(label);
  if (tab == nullptr) return missing();
  webkit_web_view_evaluate_javascript(tab->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_script_done, nullptr);
  return {};
}

base::Status GtkPrivateBrowserViews::close_here(std::string_view label) {
  auto it = tabs_.find(label);
  // Closing a tab that does not exist counts as success, so closing twice does no harm.
  if (it == tabs_.end()) return {};
  // The view pointer is copied out because erasing the entry frees the Tab that holds it. Handlers
  // and the key go before that, so nothing emitted while the widget is destroyed can reach the
  // freed Tab.
  WebKitWebView* view = it->second->view;
  g_signal_handlers_disconnect_by_data(view, it->second.get());
  g_object_set_data(G_OBJECT(view), kTabKey, nullptr);
  tabs_.erase(it);
  // Its private website data goes with it.
  gtk_widget_destroy(GTK_WIDGET(view));
  return {};
}

// None stands both for an unknown tab and for a view that has no address yet.
std::optional<std::string> GtkPrivateBrowserViews::current_url_here(std::string_view label) {
  Tab* tab = find(label);
  if (tab == nullptr) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(tab->view);
  if (uri == nullptr) return std::nullopt;
  return std::string(uri);
}

// The callback runs on the main thread, either within this call or later from on_probe_done. For
// an unknown label it is not called.
void GtkPrivateBrowserViews::request_playback_state_here(std::string_view label, std::function<void(int)> reply) {
  Tab* tab = find(label);
  if (tab == nullptr) return;
  // Sound heard from the page answers at once; otherwise the page's media
  // elements are asked.
  if (webkit_web_view_is_playing_audio(tab->view)) {
    reply(1);
    return;
  }
  // The length is passed explicitly, so the script text need not end in a zero byte.
  const std::string_view probe = shell::private_browser::kPlaybackProbeScript;
  webkit_web_view_evaluate_javascript(tab->view, probe.data(), static_cast<gssize>(probe.size()), nullptr, nullptr,
                                      nullptr, on_probe_done, new StateReply{std::move(reply)});
}

// The commands call from the command thread or a worker; GTK and WebKit
// are touched on the main thread only (WebKit ends the process otherwise).
bool GtkPrivateBrowserViews::exists(std::string_view label) {
  return on_main<bool>([&] { return exists_here(label); });
}

bool GtkPrivateBrowserViews::main_window_exists() {
  return on_main<bool>([&] { return main_window_exists_here(); });
}

base::Status GtkPrivateBrowserViews::create(std::string_view label, std::string_view tab_id, const std::string& url,
                                            const shell::private_browser::Bounds& bounds) {
  return on_main<base::Status>([&] { return create_here(label, tab_id, url, bounds); });
}

base::Status GtkPrivateBrowserViews::set_bounds(std::string_view label, const shell::private_browser::Bounds& bounds) {
  return on_main<base::Status>([&] { return set_bounds_here(label, bounds); });
}

base::Status GtkPrivateBrowserViews::set_visible(std::string_view label, bool visible) {
  return on_main<base::Status>([&] { return set_visible_here(label, visible); });
}

base::Status GtkPrivateBrowserViews::load(std::string_view label, const std::string& url) {
  return on_main<base::Status>([&] { return load_here(label, url); });
}

base::Status GtkPrivateBrowserViews::reload(std::string_view label) {
  return on_main<base::Status>([&] { return reload_here(label); });
}

base::Status GtkPrivateBrowserViews::evaluate(std::string_view label, const std::string& script) {
  return on_main<base::Status>([&] { return evaluate_here(label, script); });
}

base::Status GtkPrivateBrowserViews::close(std::string_view label) {
  return on_main<base::Status>([&] { return close_here(label); });
}

std::optional<std::string> GtkPrivateBrowserViews::current_url(std::string_view label) {
  return on_main<std::optional<std::string>>([&] { return current_url_here(label); });
}

void GtkPrivateBrowserViews::request_playback_state(std::string_view label, std::function<void(int)> reply) {
  // The wait covers only starting the request. When the page has to be probed, the reply usually
  // comes after this method has returned, so whatever the callback captures must outlive the call.
  run_on_main_and_wait([&] { request_playback_state_here(label, std::move(reply)); });
}

}  // namespace desktop
