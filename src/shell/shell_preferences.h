#pragma once
// The preferences that change how the shell behaves while it runs, applied
// by the front end (which keeps the user's choices among its own settings)
// through three commands:
//
//   set_hide_on_blur {hide}    HideOnBlur; the next loss of focus of the
//                              main window obeys it. Replies null.
//   set_dock_visible {visible} the activation policy: regular when true,
//                              accessory when false. X11 has no Dock: the
//                              desktop only records it. Replies null.
//   set_demo_mode {on}         set_demo_mode below, on a blocking-pool
//                              worker (it waits for the save handshake,
//                              whose answers come through the command
//                              thread). Replies null or its sentence.
#include "base/result.h"
#include "shell/desktop.h"
#include "vault/registry_file.h"

namespace commands {
class CommandTable;
}

namespace shell {

// Switches demo mode and restarts the application:
//   1. the save handshake (save_handshake.h); its sentence on failure,
//      nothing else happens;
//   2. the marker vault::demo_marker_path(folders); "no app config dir"
//      without one;
//   3. off: removes the marker, ignoring every failure (a missing file too);
//   4. on: creates the marker's folder with its missing ancestors (the
//      system's error text on failure), refreshes the demo vault with
//      vault::seed_demo_vault (whatever its outcome), writes the marker
//      with the single byte "1" (the system's error text on failure);
//   5. relaunch_app (relaunch.h); its sentence on failure, the marker being
//      switched already.
// Never on the main event loop or the command thread.
base::Status set_demo_mode(Desktop& desktop, bool on, const vault::AppFolders& folders);

// Registers set_hide_on_blur, set_dock_visible and set_demo_mode (whose
// folders are the desktop's configuration folder and the user's home).
// `desktop` must outlive the table.
void register_shell_preference_commands(commands::CommandTable& table, Desktop& desktop);

}  // namespace shell
