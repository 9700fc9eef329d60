#pragma once
// Native drag and drop and the clipboard's files in the running application:
// the web views of the four application windows become drop targets
// (drop_target.h) whose drags native_drag_promise handles, the pasteboard
// commands are registered over the GTK clipboard (clipboard_files.h), and
// the start-up setup's drop-target dump is filled in. What it makes lives as
// long as the process.
#include "desktop/gtk_desktop.h"
#include "shell/setup.h"

namespace commands {
class CommandTable;
}

namespace desktop {

// Main thread, after the windows are made and before the main loop runs.
void install_native_drops(GtkDesktop& desktop, commands::CommandTable& table, shell::SetupServices& services);

}  // namespace desktop
