#pragma once
// The four windows as they are created at start-up: address, title, size,
// size limits, frame and flags. The definitions never change at run time;
// what happens to the windows later (showing, hiding, placing panels) is
// windows.h.
//
// Every window loads the embedded front end's "/index.html" from the app's
// own origin (app_protocols.h: app_url(url)); the query parameter `window`
// picks the screen: exactly "capture", "quick" or "chat", else the main one.
//
// Some settings are macOS window features the Linux desktop records but has
// no way to apply: `hidden_title` (the title is kept for window switching
// either way), `title_bar_style` (overlay: the page extends under a
// transparent title bar) and `traffic_light_position` (where the close,
// minimise and zoom buttons sit, in logical points from the top-left corner).
// `shadow` and `skip_taskbar` are requests the window manager may ignore.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class TitleBarStyle { Visible, Transparent, Overlay };

// Read without regard to ASCII case ("Overlay", "overlay"); any other text
// reads as Visible.
TitleBarStyle parse_title_bar_style(std::string_view text);

struct LogicalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// Sizes are inner sizes in logical pixels. Settings not listed keep the
// toolkit's defaults (no user agent, theme or background colour of our own).
struct WindowDefinition {
  std::string label;
  std::string url;  // relative to the app's origin
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;  // never set
  std::optional<LogicalPoint> position;  // never set: the desktop or centring places it
  bool center = false;
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool shadow = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPoint> traffic_light_position;
  bool create_at_startup = true;
  bool drag_drop_enabled = true;  // native file drops reach the shell
  bool focus = true;              // take focus when shown at creation
  bool focusable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
};

// "main", "capture", "quick", "chat", in the order they are created.
const std::vector<WindowDefinition>& window_definitions();

// The definition with this label; none for any other label.
const WindowDefinition* find_window_definition(std::string_view label);

}  // namespace shell
