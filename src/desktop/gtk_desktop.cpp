/*
 * Drives the application's GTK windows, clipboard and file dialogs on behalf of callers that name
 * a window by its label. The map windows_ ties each label to its window and web view and to the
 * load state of its page. Queries and window changes mostly hop to the main loop and wait for the
 * result, while scripts for a page are only posted and run later. Load signals and page_spoke
 * together decide when a page counts as loaded. Sizes and positions are exchanged in physical
 * pixels, whereas GTK works in logical ones, so the window's or monitor's scale factor is applied
 * at this border.
 */
#include "desktop/gtk_desktop.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

#include "base/json.h"
#include "desktop/main_loop.h"
#include "desktop/x11_focus.h"
#include "platform/app_dirs.h"
#include "shell/command_admission.h"
#include "shell/run_events.h"
#include "shell/window_states.h"
#include "shell/windows.h"
#include "shell/window_icon.h"

namespace desktop {

namespace {

// The answer of `query` computed on the main loop.
template <class T, class F>
T on_main(F&& query) {
  // T needs a default value, which the query then overwrites. Capturing by reference works because
  // this frame stays alive until the query has run.
  T answer{};
  run_on_main_and_wait([&] { answer = query(); });
  return answer;
}

// Never below 1, so callers can divide by it.
int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

void add_filters(GtkFileChooser* chooser, const std::vector<commands::FilePicking::Filter>& filters) {
  for (const commands::FilePicking::Filter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    // Both letter cases: photo.JPG is as much an image as photo.jpg.
    for (const std::string& extension : wanted.extensions) {
      // With "jpg" the patterns are "*.jpg" and "*.JPG". An extension of digits only, such as
      // "001", has no second form and gets one pattern. A mixed form such as photo.Jpg matches
      // neither.
      std::string lower = "*." + extension;
      std::string upper = lower;
      // toupper is undefined for negative values, which a plain char above 127 can be; hence the
      // cast to unsigned char.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      gtk_file_filter_add_pattern(filter, lower.c_str());
      if (upper != lower) gtk_file_filter_add_pattern(filter, upper.c_str());
    }
    // A new filter carries a floating reference that the chooser takes over, so it is not released
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

GtkDesktop::GtkDesktop(GtkApplication* app, std::shared_ptr<shell::AssetScope> scope, BridgeTrace& trace)
    : app_(app), scope_(std::move(scope)), trace_(trace) {}

void GtkDesktop::add_window(std::string label, GtkWindow* window, WebKitWebView* view) {
  // The flag sits behind a pointer because an atomic cannot be moved, and the entry is moved into
  // the map.
  windows_[std::move(label)] = Window{window, view, std::make_unique<std::atomic<bool>>(false)};
  // Both signals carry this object as a raw pointer, so it has to live as long as the windows can
  // still emit them. An entry without a view gets no load tracking.
  if (view != nullptr) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
}

gboolean GtkDesktop::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  // Closing is turned into a CloseRequested event, and what happens to the window is left to the
  // shell's handler.
  auto& desktop = *static_cast<GtkDesktop*>(self);
  std::string label = desktop.label_of(GTK_WINDOW(widget));
  (void)shell::on_window_event(desktop, desktop.states_, label, shell::WindowEvent::CloseRequested);
  // TRUE ends the signal here. Without it GTK would go on to destroy the window, and windows_
  // would keep a dangling pointer.
  return TRUE;
}

void GtkDesktop::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& desktop = *static_cast<GtkDesktop*>(self);
  for (auto& [label, entry] : desktop.windows_) {
    if (entry.view != view) continue;
    if (event == WEBKIT_LOAD_STARTED) {
      // A new load, a reload included, starts over: both conditions must be met again by the new
      // page before it counts as loaded.
      entry.loaded->store(false);
      entry.finished = entry.spoke = false;
    }
    if (event == WEBKIT_LOAD_FINISHED) {
      entry.finished = true;
      // The page may already have spoken before the finish arrives, so the test is made here as
      // well as in page_spoke.
      desktop.mark_ready(label, entry);
    }
  }
}

// Records that the page of this window has used the bridge. Whichever of this and the finished
// load comes second marks the page ready; an unknown label is ignored.
void GtkDesktop::page_spoke(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  found->second.spoke = true;
  mark_ready(label, found->second);
}

// A page counts as loaded once it has finished loading and has spoken over
// the bridge: "finished" alone can come before its scripts listen, and a save
// request sent then would go unanswered until the handshake's deadline.
void GtkDesktop::mark_ready(const std::string& label, Window& entry) {
  // Testing loaded as well keeps the trace to one entry per load, although a page may speak many
  // times.
  if (!entry.finished || !entry.spoke || entry.loaded->load()) return;
  entry.loaded->store(true);
  trace_.page(label);
}

bool GtkDesktop::page_loaded(std::string_view label) {
  // An unknown label answers false, the same as a page still loading.
  auto found = windows_.find(label);
  return found != windows_.end() && found->second.loaded->load();
}

// The reverse lookup, by pointer over all entries. An empty string means the view belongs to no
// window known here.
std::string GtkDesktop::label_of(WebKitWebView* view) const {
  for (const auto& [label, entry] : windows_) {
    if (entry.view == view) return label;
  }
  return {};
}

std::string GtkDesktop::label_of(GtkWindow* window) const {
  for (const auto& [label, entry] : windows_) {
    if (entry.window == window) return label;
  }
  return {};
}

GtkWindow* GtkDesktop::window(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.window;
}

WebKitWebView* GtkDesktop::view(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.view;
}

base::Result<std::filesystem::path> GtkDesktop::config_dir() { return platform::app_config_dir(); }

void GtkDesktop::run_script(std::string label, std::string script, std::function<void()> handed) {
  // The label and script are moved into the task, since it runs after the caller may have
  // returned.
  post_to_main([this, label = std::move(label), script = std::move(script), handed = std::move(handed)] {
    // The window is looked up when the task runs and not when it was posted, because the view may
    // have changed in between.
    auto found = windows_.find(label);
    if (found == windows_.end() || found->second.view == nullptr) return;
    const char* uri = webkit_web_view_get_uri(found->second.view);
    // The page may have navigated since the script was queued, so the origin is judged at this
    // moment. A page that is not admitted gets nothing, and the script is dropped silently.
    if (!shell::channel_data_admitted(shell::page_origin(uri != nullptr ? uri : ""))) return;
    webkit_web_view_evaluate_javascript(found->second.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    // Called once WebKit has accepted the script, not when the script has finished; it is not
    // called if the script was dropped above.
    if (handed) handed();
  });
}

void GtkDesktop::emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) {
  // An unknown window leaves no trace entry and posts nothing.
  if (windows_.find(window) == windows_.end()) return;
  trace_.event(window, event, payload);
  // The names and payload go in as JSON literals, never spliced as text.
  run_script(std::string(window),
             fmt::format("window.__velkinEvent && window.__velkinEvent({}, {});",
                         base::compact(base::OrderedJson(std::string(event))), base::compact(payload)));
}

void GtkDesktop::emit_all(std::string_view event, const base::OrderedJson& payload) {
  // Each window gets its own script, and so its own origin check in run_script.
  for (const auto& [label, entry] : windows_) emit_to(label, event, payload);
}

base::Status GtkDesktop::send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) {
  // The bridge stamps each channel the page passes with the page's window.
  if (!channel.is_object() || !channel.contains("__velkinChannel") || !channel["__velkinChannel"].is_number_unsigned() ||
      !channel.contains("window") || !channel["window"].is_string()) {
    // The channel comes from the page's JSON, so its shape is checked before any field is read. A
    // negative or fractional id fails as well.
    return base::fail("invalid channel");
  }
  std::string label = channel["window"].get<std::string>();
  if (windows_.find(label) == windows_.end()) return base::fail("invalid channel");
  const std::uint64_t id = channel["__velkinChannel"].get<std::uint64_t>();
  std::function<void()> handed;
  // The message is copied for the trace only when tracing is on. The time is taken now and
  // reported when the script has been handed to WebKit, so the trace can show the wait in the main
  // loop's queue.
  if (trace_.enabled()) {
    handed = [this, label, id, message, sent = BridgeTrace::now_ms()] { trace_.channel(label, id, message, sent); };
  }
  run_script(label, fmt::format("window.__velkinChannel && window.__velkinChannel({}, {});", id, base::compact(message)),
             std::move(handed));
  // Success means that the script was queued. If the view is gone or its page is not admitted by
  // then, the message is dropped and the caller is not told.
  return {};
}

bool GtkDesktop::window_exists(std::string_view label) { return windows_.find(label) != windows_.end(); }

std::optional<bool> GtkDesktop::is_visible(std::string_view label) {
  GtkWindow* w = window(label);
  // No value means an unknown label, which callers can tell apart from a hidden window. The other
  // queries that return an optional follow the same rule.
  if (w == nullptr) return std::nullopt;
  return on_main<std::optional<bool>>([w] { return std::optional<bool>(gtk_widget_get_visible(GTK_WIDGET(w)) != 0); });
}

std::optional<bool> GtkDesktop::is_focused(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return std::nullopt;
  return on_main<std::optional<bool>>([w] {
    // A hidden window is never reported as focused, whatever the focus check would say.
    return std::optional<bool>(gtk_widget_get_visible(GTK_WIDGET(w)) && has_input_focus(w));
  });
}

void GtkDesktop::show(std::string_view label) {
  if (GtkWindow* w = window(label)) run_on_main_and_wait([w] { gtk_widget_show(GTK_WIDGET(w)); });
}

void GtkDesktop::hide(std::string_view label) {
  if (GtkWindow* w = window(label)) run_on_main_and_wait([w] { gtk_widget_hide(GTK_WIDGET(w)); });
}

void GtkDesktop::unminimize(std::string_view label) {
  if (GtkWindow* w = window(label)) run_on_main_and_wait([w] { gtk_window_deiconify(w); });
}

void GtkDesktop::set_focus(std::string_view label) {
  if (GtkWindow* w = window(label)) {
    // Presenting also shows a window that is hidden, besides raising it and asking for the focus.
    run_on_main_and_wait([w] { gtk_window_present_with_time(w, GDK_CURRENT_TIME); });
  }
}

void GtkDesktop::center(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return;
  run_on_main_and_wait([w] {
    // Centred on the monitor the window is on, or the primary one.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    // A window that has not been realized has no GdkWindow yet, and therefore no monitor of its
    // own.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                         : gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; the first one then serves.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area;
    // The work area leaves out panels and docks, and its origin need not be zero. For an area of
    // 1920x1053 at (0, 27), a window of 800x600 goes to (560, 253).
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(w, &width, &height);
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}

bool GtkDesktop::move_to(std::string_view label, std::int32_t x, std::int32_t y) {
  GtkWindow* w = window(label);
  if (w == nullptr) return false;
  run_on_main_and_wait([w, x, y] {
    int scale = scale_of(w);
    // Physical pixels in, logical ones out. The division drops the remainder: at scale 2 an x of
    // 101 becomes 50, so the window lands at physical 100.
    gtk_window_move(w, x / scale, y / scale);
  });
  // True says that the window exists and the move was requested; the window manager may still
  // place it elsewhere.
  return true;
}

std::optional<shell::PhysicalSize> GtkDesktop::outer_size(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return std::nullopt;
  return on_main<std::optional<shell::PhysicalSize>>([w]() -> std::optional<shell::PhysicalSize> {
    int scale = scale_of(w);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    int width = 0;
    int height = 0;
    // A window on screen is measured with the window manager's frame around it. A hidden one has
    // no dependable frame, so GTK's own size, without that frame, is used.
    if (gdk != nullptr && gtk_widget_get_visible(GTK_WIDGET(w))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    } else {
      gtk_window_get_size(w, &width, &height);
    }
    if (width <= 0 || height <= 0) return std::nullopt;
    // A frame of 800x600 at scale 2 is reported as 1600x1200.
    return shell::PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  });
}

void GtkDesktop::start_dragging(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return;
  run_on_main_and_wait([w] {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0;
    int y = 0;
    // These are root window coordinates, the kind the move drag below expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The page's press is still held: the window manager moves the window
    // until the primary button is released.
    gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  });
}

std::optional<bool> GtkDesktop::is_maximized(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return std::nullopt;
  return on_main<std::optional<bool>>([w] { return std::optional<bool>(gtk_window_is_maximized(w) != 0); });
}

std::optional<bool> GtkDesktop::is_minimized(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return std::nullopt;
  return on_main<std::optional<bool>>([w] {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window that was never realized counts as not minimized.
    bool iconified = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return std::optional<bool>(iconified);
  });
}

void GtkDesktop::set_maximized(std::string_view label, bool maximized) {
  GtkWindow* w = window(label);
  if (w == nullptr) return;
  run_on_main_and_wait([w, maximized] { maximized ? gtk_window_maximize(w) : gtk_window_unmaximize(w); });
}

std::optional<std::string> GtkDesktop::title(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return std::nullopt;
  return on_main<std::optional<std::string>>([w] {
    const char* text = gtk_window_get_title(w);
    return std::optional<std::string>(text != nullptr ? text : "");
  });
}

namespace {

constexpr std::string_view kClipboardFailed = "cannot write to the clipboard";

// Rich text on the clipboard, owned by the clipboard until replaced.
struct ClipboardHtml {
  std::string html;
  // Without a value, no text type is offered and a reader of plain text finds nothing.
  std::optional<std::string> alt_text;
};

// These numbers are registered with the offered types, and GTK passes them back to clipboard_get
// to tell which form is wanted.
enum ClipboardTarget : guint { kHtmlTarget, kTextTarget };

// Runs each time some application pastes, possibly long after the write, so it reads from the
// ClipboardHtml kept for it and from nothing on the writer's stack.
void clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* content = static_cast<ClipboardHtml*>(data);
  if (info == kHtmlTarget) {
    // The 8 is the number of bits in one unit of the data, which is plain bytes.
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),
                           static_cast<gint>(content->html.size()));
  } else if (content->alt_text) {
    gtk_selection_data_set_text(selection, content->alt_text->c_str(), static_cast<gint>(content->alt_text->size()));
  }
}

// GTK calls this when other content takes over the clipboard, which ends the life of the data.
void clipboard_clear(GtkClipboard*, gpointer data) { delete static_cast<ClipboardHtml*>(data); }

}  // namespace

base::Status GtkDesktop::write_clipboard_text(std::string_view text) {
  // The view of the text can be captured as it is: the caller waits here, and GTK makes its own
  // copy.
  run_on_main_and_wait([text] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(), static_cast<gint>(text.size()));
  });
  return {};
}

base::Status GtkDesktop::write_clipboard_html(std::string_view html, std::optional<std::string_view> alt_text) {
  bool written = false;
  run_on_main_and_wait([&] {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
    // The plain form goes to every reader of text.
    if (alt_text) gtk_target_list_add_text_targets(list, kTextTarget);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* content = new ClipboardHtml{std::string(html), alt_text ? std::optional<std::string>(*alt_text) : std::nullopt};
    // On success the clipboard owns content and clipboard_clear deletes it. On failure GTK calls
    // neither callback, so it is deleted here instead.
    written = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                          static_cast<guint>(count), clipboard_get, clipboard_clear, content) != 0;
    if (!written) delete content;
    gtk_target_table_free(targets, count);
  });
  if (!written) return base::fail(std::string(kClipboardFailed));
  return {};
}

std::optional<shell::PointerPosition> GtkDesktop::pointer_position() {
  return on_main<std::optional<shell::PointerPosition>>([]() -> std::optional<shell::PointerPosition> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    GdkScreen* screen = nullptr;
    gdk_device_get_position(pointer, &screen, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // The scale is that of the monitor under the pointer, applied as in monitors(), so the two can
    // be compared. At scale 2, a pointer at (100, 50) is reported as (200, 100).
    int scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return shell::PointerPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
  });
}

std::vector<shell::Monitor> GtkDesktop::monitors() {
  return on_main<std::vector<shell::Monitor>>([] {
    std::vector<shell::Monitor> list;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      // Origin and size are both scaled: a monitor of 1920x1080 at (1920, 0) with scale 2 becomes
      // 3840x2160 at (3840, 0).
      list.push_back({area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                      static_cast<std::uint32_t>(area.height * scale)});
    }
    return list;
  });
}

std::optional<std::string> GtkDesktop::focused_window() {
  return on_main<std::optional<std::string>>([this]() -> std::optional<std::string> {
    for (const auto& [label, entry] : windows_) {
      // Returns the first match in the map's order; no value means that the focus is with another
      // application or nowhere.
      if (gtk_widget_get_visible(GTK_WIDGET(entry.window)) && has_input_focus(entry.window)) return label;
    }
    return std::nullopt;
  });
}

void GtkDesktop::hide_application() {
  // X11 has no application-wide hide: hiding every window of ours lets the
  // window manager give the focus back to the application below.
  run_on_main_and_wait([this] {
    for (const auto& [label, entry] : windows_) gtk_widget_hide(GTK_WIDGET(entry.window));
  });
}

std::optional<std::filesystem::path> GtkDesktop::choose_folder(std::string_view title,
                                                             const std::filesystem::path& start) {
  return on_main<std::optional<std::filesystem::path>>([this, title = std::string(title), start] {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window(shell::kMainWindow),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    std::optional<std::filesystem::path> chosen;
    // gtk_dialog_run spins a nested main loop until the dialog is answered, so other events and
    // posted tasks still run meanwhile, while the caller of this method stays blocked.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = std::filesystem::path(name);
        g_free(name);
      }
    }
    // The dialog is a toplevel and stays alive until it is destroyed, whatever the answer was.
    gtk_widget_destroy(dialog);
    return chosen;
  });
}

base::Result<std::vector<std::filesystem::path>> GtkDesktop::choose_files(const commands::FilePicking& picking) {
  using Chosen = base::Result<std::vector<std::filesystem::path>>;
  return on_main<Chosen>([this, picking]() -> Chosen {
    // An empty or unknown parent label gives a dialog without a parent window.
    GtkWindow* parent = picking.parent.empty() ? nullptr : window(picking.parent);
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(picking.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, picking.multiple ? TRUE : FALSE);
    add_filters(chooser, picking.filters);
    // Cancelling leaves this empty list, which is a success and not an error.
    Chosen chosen = std::vector<std::filesystem::path>{};
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_files(chooser);
      // Stops at the first file without a local path. The error then replaces the paths gathered
      // so far, so a mixed selection fails as a whole.
      for (GSList* item = files; item != nullptr && chosen; item = item->next) {
        GFile* file = G_FILE(item->data);
        if (char* name = g_file_get_path(file)) {
          chosen->emplace_back(name);
          g_free(name);
        } else {
          char* uri = g_file_get_uri(file);
          chosen = base::fail(std::string("not a local file: ") + (uri != nullptr ? uri : "?"));
          g_free(uri);
        }
      }
      // Frees the list together with the reference held on each file, including those the loop did
      // not reach.
      g_slist_free_full(files, g_object_unref);
    }
    gtk_widget_destroy(dialog);
    return chosen;
  });
}

base::Result<std::optional<std::filesystem::path>> GtkDesktop::choose_save_path(const commands::FileSaving& saving) {
  using Chosen = base::Result<std::optional<std::filesystem::path>>;
  // The dialog takes the focus from the main window, whose blur must not
  // hide it meanwhile.
  auto dialogs = states().find<shell::NativeDialogOpen>();
  // Lives until this method returns, which is after the dialog has closed. If the state is not
  // registered, the dialog opens without the mark.
  std::optional<shell::NativeDialogOpen::Scope> open;
  if (dialogs) open.emplace(*dialogs);
  return on_main<Chosen>([this, saving]() -> Chosen {
    GtkWindow* parent = saving.parent.empty() ? nullptr : window(saving.parent);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(saving.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Choosing a file that exists asks whether to replace it, in the dialog.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!saving.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, saving.suggested_name.c_str());
    add_filters(chooser, saving.filters);
    // There are three outcomes: a path, a success holding no path when the user cancels, and an
    // error when the chosen place has no local path.
    Chosen chosen = std::optional<std::filesystem::path>{};
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(chooser);
      // Also covers a chooser that returns no file at all, which ends in the error with "?" in
      // place of the address.
      if (char* name = file != nullptr ? g_file_get_path(file) : nullptr) {
        chosen = std::optional<std::filesystem::path>(name);
        g_free(name);
      } else {
        char* uri = file != nullptr ? g_file_get_uri(file) : nullptr;
        chosen = base::fail(std::string("not a local file: ") + (uri != nullptr ? uri : "?"));
        g_free(uri);
      }
      if (file != nullptr) g_object_unref(file);
    }
    gtk_widget_destroy(dialog);
    return chosen;
  });
}

void GtkDesktop::show_message(std::string_view title, std::string_view text) {
  run_on_main_and_wait([this, title = std::string(title), text = std::string(text)] {
    // Title and text go through "%s", so a percent sign in them is shown as it is and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(window(shell::kMainWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  });
}

void GtkDesktop::allow_asset_root(const std::filesystem::path& canonical_root) { scope_->allow(canonical_root); }

void GtkDesktop::forbid_asset_root(const std::filesystem::path& canonical_root) { scope_->forbid(canonical_root); }

void GtkDesktop::set_activation_policy(shell::ActivationPolicy policy) {
  // Only kept and noted in the trace; no window is touched here.
  activation_policy_.store(policy);
  trace_.note("activation-policy", policy == shell::ActivationPolicy::Regular ? "regular" : "accessory");
}

void GtkDesktop::set_app_icon(std::optional<std::vector<unsigned char>> png) {
  // A call from another thread is ignored, without an error and without a trace entry.
  if (!on_main_thread()) return;
  GdkPixbuf* icon = nullptr;
  if (png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, png->data(), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the decoded image, so a reference is taken before the loader is released
      // below.
      if (GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader)) icon = GDK_PIXBUF(g_object_ref(decoded));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  // Remembered before the fallback fills icon, so that the trace can tell the given image from the
  // standard one.
  const bool decoded = icon != nullptr;
  if (!decoded) {
    // The standard icon, as the windows were made with.
    shell::WindowIcon standard = shell::default_window_icon();
    if (!standard.rgba.empty()) {
      icon = gdk_pixbuf_new_from_data(standard.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, standard.width,
                                      standard.height, standard.width * 4, nullptr, nullptr);
    }
  }
  for (const auto& [label, entry] : windows_) gtk_window_set_icon(entry.window, icon);
  // Notes the size in bytes of the encoded image, not its width or height.
  trace_.note("app-icon", decoded ? std::to_string(png->size()) : "standard");
  if (icon != nullptr) g_object_unref(icon);
}

void GtkDesktop::run_on_main(std::function<void()> task) { post_to_main(std::move(task)); }

void GtkDesktop::exit(int status) {
  // The status is stored before anything else, so it is in place by the time the quit ends the
  // main loop.
  exit_status_.store(status);
  shell::on_run_event(*this, states_, {shell::RunEvent::Kind::ExitRequested, false});
  // Posted after the shell has handled the exit event, so tasks which that handling put on the
  // main loop come before the quit.
  post_to_main([this] { g_application_quit(G_APPLICATION(app_)); });
}

}  // namespace desktop
