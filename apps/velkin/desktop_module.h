#pragma once
// The desktop application as a module: velkin carries it inside its own
// file and loads it only when the arguments ask for the application, so the
// headless verbs never map GTK, WebKit, the tray icon or the shortcut
// libraries. The module finds everything else (the shell, the commands, the
// store) in the program, which exports what the module uses.

// The entry the program looks up by this name: the collected arguments
// (program path first, each valid UTF-8); answers the status to end the
// process with, as desktop::run does.
inline constexpr const char* kDesktopEntrySymbol = "velkin_desktop_main";
using DesktopMain = int(int argc, const char* const* argv);
