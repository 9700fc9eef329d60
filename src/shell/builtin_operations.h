#pragma once
// The shell's built-in operations that the front end calls beside the
// application's commands, by their keys "plugin:<plugin>|<operation>"
// (command_admission.h decides whether a call may run at all). They live in
// a command table of their own, which the command bridge dispatches an
// admitted built-in call to; the application's table never sees them.
//
// What runs, arguments as the pages pass them:
//   app      version, name, identifier, shell_version (the application's
//            version, our shell being part of it), supports_multiple_windows
//            (true)
//   event    listen {event, target, handler} -> a listener id;
//            unlisten {event, eventId}; emit {event, payload} to every
//            window; emit_to {target, event, payload} to one window, the
//            target a label or {label} ({kind:"Any"} for every window).
//            Pages receive every event and sort them out themselves, so a
//            listener id only pairs a listen with its unlisten. Event names
//            hold letters, digits, "-", "/", ":" and "_".
//   window   start_dragging, toggle_maximize, internal_toggle_maximize,
//            is_maximized, is_minimized, is_visible, is_focused, title,
//            outer_size ({width, height}), cursor_position ({x, y}),
//            get_all_windows (labels); each takes an optional `label`, the
//            calling window when absent. A label that is not one of our
//            windows: "window not found"; a query the desktop cannot answer:
//            "cannot read the state of window {}".
//   clipboard-manager
//            write_text {text}, write_html {html, altText}
// Every other operation of the allowed table answers "{key} is not available
// on this system" (menus, trays, images, paths and webviews of the front
// end's own making, the application listeners, the bundle type), and so do
// the updater's until the updater registers them first.
#include <string>
#include <string_view>

#include "shell/desktop.h"
#include "shell/permission_grant.h"

namespace commands {
class CommandTable;
}

namespace shell {

// "{key} is not available on this system".
std::string builtin_not_available(std::string_view key);

// Registers a handler for every key of `tables.allowed` that `table` does
// not answer yet (a plugin registered before, such as the updater, keeps its
// own), and for nothing else. `desktop` must outlive the table.
void register_builtin_operations(commands::CommandTable& table, Desktop& desktop, const ResolvedPermissions& tables);

}  // namespace shell
