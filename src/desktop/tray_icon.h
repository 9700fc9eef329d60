#pragma once
// The tray icon on GTK: an Ayatana app indicator (status notifier item) with
// id "velkin" whose menu holds the shell's tray menu (shell/tray_menu.h),
// "Open velkin" and "Quit velkin". An indicator reports no clicks of its
// own: the panel opens the menu on a click, and a middle click chooses
// "Open velkin".
//
// The image is the application's icon, written as a PNG into a private
// folder of the user's runtime folder for the panel to load (an indicator
// takes icons by name, not by pixels). When it cannot be written the
// indicator names the installed icon "com.velkin.app" instead, after one
// "velkin: " line on standard error.
//
// Without a status-notifier host in the session (a bare X server, as in the
// tests) nothing is shown, yet installing succeeds: the indicator appears
// when a host starts.
#include <gtk/gtk.h>

#include "base/result.h"
#include "desktop/gtk_desktop.h"
#include "shell/app_menu.h"
#include "shell/window_icon.h"

namespace desktop {

// Runs on the main thread. The indicator lives as long as `app`; `desktop`
// must outlive it. Fails only when the indicator cannot be created.
base::Status install_tray_icon(GtkApplication* app, GtkDesktop& desktop, const shell::WindowIcon& icon,
                               shell::QuitAction quit);

}  // namespace desktop
