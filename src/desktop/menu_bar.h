#pragma once
// The application menu on GTK: the shell's menu (shell/app_menu.h), its
// predefined items already replaced by the saving ones, set as the
// GtkApplication's menu bar model. Each item is an application action
// ("app.quit-app", "app.close-tab", "app.close-window"; the predefined items
// left over act by themselves) and its accelerator is bound for every
// application window (Ctrl+Q, Ctrl+W), taking the keystroke before the web
// page sees it.
//
// The windows do not draw the menu bar themselves: the web front end fills
// them edge to edge. A desktop with a global menu shows it from the
// application's exported model; elsewhere the menu is reached through its
// accelerators (and over D-Bus through the exported actions).
#include <gtk/gtk.h>

#include "base/result.h"
#include "desktop/gtk_desktop.h"
#include "shell/app_menu.h"

namespace desktop {

// Runs on the main thread once the windows exist. Fails with the shape
// check's sentence (shell::install_safe_app_menu) or when an item cannot
// become an action. `desktop` must outlive the application.
base::Status install_menu_bar(GtkApplication* app, GtkDesktop& desktop, shell::QuitAction quit);

}  // namespace desktop
