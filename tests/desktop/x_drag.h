#pragma once
// Driving real drags on an X display from a test: an X server of the test
// process's own (Xvfb), so moving its pointer and owning its clipboard never
// disturbs tests that run beside it; a GTK drag source window offering what
// the test chooses; and a drag from that window to a point on the screen,
// made with xdotool (XTest) while this process runs the GTK main loop.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/private_xvfb.h"

namespace desktop_test {

using namespace std::chrono_literals;

inline bool have_program(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the main loop until `done` or the limit; false on the limit.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

// Starts an Xvfb for this process on first use, points DISPLAY at it and
// initialises GTK there; the server ends with the process. Empty when Xvfb
// or xdotool is missing or the server did not come up.
inline std::string private_display() {
  static const std::string display = [] {
    if (!have_program("xdotool")) return std::string();
    std::string name = testing_support::private_xvfb_display();
    if (name.empty()) return name;
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr) ? name : std::string();
  }();
  return display;
}

// A window at (x, y) on the screen whose drags offer `types`, each answered
// by `offer`.
struct DragSource {
  std::vector<std::string> names;
  std::vector<GtkTargetEntry> entries;
  std::function<void(GtkSelectionData*)> offer;
  GtkWidget* window = nullptr;

  explicit DragSource(std::vector<std::string> types, int x = 20, int y = 20) : names(std::move(types)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      entries.push_back({names[i].data(), 0, static_cast<guint>(i)});
    }
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, entries.data(), static_cast<gint>(entries.size()),
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                       auto* source = static_cast<DragSource*>(self);
                       if (source->offer) source->offer(data);
                     }),
                     this);
    gtk_widget_show_all(window);
    pump_until([this] { return gtk_widget_get_mapped(window); }, 5s);
  }
  ~DragSource() { gtk_widget_destroy(window); }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // The screen position of a point inside the window.
  std::pair<int, int> at(int x, int y) const {
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
    return {ox + x, oy + y};
  }
};

// Presses on the source, moves to (x, y) on the screen in two steps, and
// releases there, or back on the source when `back`; the main loop runs
// meanwhile.
inline void drag_to(const DragSource& source, int x, int y, bool back = false) {
  auto [sx, sy] = source.at(60, 60);
  auto move = [](int to_x, int to_y, const char* pause) {
    return " mousemove " + std::to_string(to_x) + " " + std::to_string(to_y) + " sleep " + pause;
  };
  std::string script = "xdotool" + move(sx, sy, "0.2") + " mousedown 1 sleep 0.1";
  for (int step = 1; step <= 4; ++step) script += move(sx + 6 * step, sy + 6 * step, "0.05");
  script += move(x - 8, y - 4, "0.3") + move(x, y, "0.3");
  if (back) script += move(sx, sy, "0.3");
  script += " mouseup 1 sleep 0.2 >/dev/null 2>&1";
  std::atomic<bool> done{false};
  std::thread driver([&] {
    (void)std::system(script.c_str());
    done = true;
  });
  pump_until([&] { return done.load(); }, 20s);
  driver.join();
}

}  // namespace desktop_test
