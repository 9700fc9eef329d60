#pragma once
// Whether a window has the keyboard, asked of the X server rather than of
// GTK. GTK counts a keyboard grab as a lost focus: while a global shortcut's
// keys are down (ours or another application's) the focused window reads as
// inactive and gets a focus-out, though the focus never moved. The shell's
// rules (hide on blur, the toggles) must see the real focus, or a shortcut
// would hide the very panel it is about to toggle.
#include <gtk/gtk.h>

namespace desktop {

// True when the X input focus is on `window` or inside it. Off X11, or with
// the focus following the pointer, GTK's own answer. Main thread only.
bool has_input_focus(GtkWindow* window);

}  // namespace desktop
