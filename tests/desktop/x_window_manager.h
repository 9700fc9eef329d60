#pragma once
// What a window manager and a compositing manager do to an application's
// windows, done by a test: ask a window to close (WM_DELETE_WINDOW, what
// a close button sends) and hold the compositor's selection. Kept free of
// X11's headers, whose macros clash with ordinary names.
#include <gtk/gtk.h>

#include <string>

namespace desktop_test {

// The X window of a realized GTK window.
unsigned long x_window_of(GtkWindow* window);

// Sends `window` on `display` a close request; false when the display
// cannot be opened.
bool ask_to_close(const std::string& display, unsigned long window);

// Owns _NET_WM_CM_S0 on `display` while it lives: to the applications
// there, a compositing manager runs.
class CompositorSelection {
 public:
  explicit CompositorSelection(const std::string& display);
  ~CompositorSelection();
  CompositorSelection(const CompositorSelection&) = delete;
  CompositorSelection& operator=(const CompositorSelection&) = delete;
  bool held() const { return held_; }

 private:
  void* display_ = nullptr;
  bool held_ = false;
};

}  // namespace desktop_test
