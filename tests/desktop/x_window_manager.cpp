/*
 * Plays the window manager's part over plain Xlib. A close request opens a connection of its own
 * to the named display and drops it again, while the compositor's selection keeps its connection
 * open for as long as the object lives.
 */
#include "x_window_manager.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace desktop_test {

unsigned long x_window_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Zero stands for a window not yet realized: GTK has no GdkWindow for it until then.
  return gdk != nullptr ? gdk_x11_window_get_xid(gdk) : 0;
}

bool ask_to_close(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &close);
  XCloseDisplay(x);  // flushes
  return true;
}

CompositorSelection::CompositorSelection(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  display_ = x;
  Window owner = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(x, "_NET_WM_CM_S0", False);
  XSetSelectionOwner(x, selection, owner, CurrentTime);
  // Asking back settles it, since the server may ignore the request.
  held_ = XGetSelectionOwner(x, selection) == owner;
  XSync(x, False);
}

CompositorSelection::~CompositorSelection() {
  // Closing the connection destroys the owner window, and the selection is free again.
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace desktop_test
