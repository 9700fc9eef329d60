/*
 * Asks the X server which window has the focus, then climbs from it through its parents until it
 * meets the given toplevel or runs out of them. GTK's active flag answers instead when there is no
 * X11 window yet or the focus follows the pointer.
 */
#include "desktop/x11_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace desktop {

bool has_input_focus(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return gtk_window_is_active(window) != 0;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window toplevel = GDK_WINDOW_XID(gdk_window);

  // The focused window may belong to another program and vanish between two requests; untrapped,
  // the X error would by default end the process.
  gdk_x11_display_error_trap_push(gdk_display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool inside = false;
  // PointerRoot is a marker, not a window to climb from. A focus of None skips the loop too, and
  // the answer is then false.
  bool follows_pointer = focus == PointerRoot;
  // GDK may focus a child of the toplevel (its focus window): walk up.
  for (Window current = focus; current != None && current != PointerRoot && !inside;) {
    if (current == toplevel) {
      inside = true;
      break;
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    // `current` was already compared, and above it is only the root, so the toplevel is not on
    // this branch.
    if (parent == root) break;
    current = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (follows_pointer) return gtk_window_is_active(window) != 0;
  return inside;
}

}  // namespace desktop
