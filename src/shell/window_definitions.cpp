/*
 * Holds the fixed settings of the four windows and finds them by label. The list is built on first
 * use and shared from then on, and lookups hand out pointers into it. The parser for title bar
 * styles stands apart: the list sets its styles directly.
 */
#include "shell/window_definitions.h"

#include <algorithm>

#include "shell/desktop.h"

namespace shell {
namespace {

std::vector<WindowDefinition> make_window_definitions() {
  // All four entries exist before references to them are taken; growing the vector further down
  // could move them and leave those references dangling.
  std::vector<WindowDefinition> defs(4);

  WindowDefinition& main = defs[0];
  main.label = kMainWindow;
  main.url = "index.html";
  main.title = "velkin";
  // This is the size outside the maximized state, in which the window opens.
  main.size = {980, 640};
  main.min_size = LogicalSize{720, 480};
  main.center = false;
  main.resizable = true;
  main.maximized = true;
  main.visible = true;
  main.decorations = true;
  main.transparent = false;
  main.always_on_top = false;
  main.skip_taskbar = false;
  main.hidden_title = true;
  main.shadow = true;
  main.title_bar_style = TitleBarStyle::Overlay;
  main.traffic_light_position = LogicalPoint{19, 24};

  // The quick-capture panel: a frameless, see-through strip above everything.
  WindowDefinition& capture = defs[1];
  capture.label = kCaptureWindow;
  capture.url = "index.html?window=capture";
  capture.title = "velkin capture";
  capture.size = {640, 280};
  capture.center = true;
  capture.resizable = false;
  capture.maximized = false;
  // Created hidden, like the quick and chat windows; only the main one is visible from the start.
  capture.visible = false;
  capture.decorations = false;
  capture.transparent = true;
  capture.always_on_top = true;
  capture.skip_taskbar = true;
  capture.hidden_title = false;
  capture.shadow = false;
  capture.title_bar_style = TitleBarStyle::Visible;

  WindowDefinition& quick = defs[2];
  quick.label = kQuickWindow;
  quick.url = "index.html?window=quick";
  quick.title = "velkin quick note";
  quick.size = {460, 620};
  quick.min_size = LogicalSize{360, 380};
  quick.center = true;
  quick.resizable = true;
  quick.maximized = false;
  quick.visible = false;
  quick.decorations = true;
  quick.transparent = false;
  quick.always_on_top = true;
  quick.skip_taskbar = true;
  quick.hidden_title = true;
  quick.shadow = true;
  quick.title_bar_style = TitleBarStyle::Overlay;
  quick.traffic_light_position = LogicalPoint{14, 24};

  WindowDefinition& chat = defs[3];
  chat.label = kChatWindow;
  chat.url = "index.html?window=chat";
  chat.title = "velkin chat";
  chat.size = {900, 680};
  chat.min_size = LogicalSize{560, 420};
  chat.center = true;
  chat.resizable = true;
  chat.maximized = false;
  chat.visible = false;
  chat.decorations = true;
  chat.transparent = false;
  chat.always_on_top = false;
  chat.skip_taskbar = false;
  chat.hidden_title = true;
  chat.shadow = true;
  chat.title_bar_style = TitleBarStyle::Overlay;
  chat.traffic_light_position = LogicalPoint{19, 24};

  return defs;
}

// Changes only A to Z, whatever the locale: 'O' is 79, and 79 - 65 + 97 gives 111, which is 'o'.
char title_style_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size check has to come first, because std::equal reads as many characters from b as a has.
bool title_style_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return title_style_lower(x) == title_style_lower(y); });
}

}  // namespace

// The whole text must match: "OVERLAY" gives Overlay, while "overlay " with a trailing space is
// one character too long and gives Visible.
TitleBarStyle parse_title_bar_style(std::string_view text) {
  if (title_style_equals(text, "transparent")) return TitleBarStyle::Transparent;
  if (title_style_equals(text, "overlay")) return TitleBarStyle::Overlay;
  return TitleBarStyle::Visible;
}

// The static local is built once even when the first calls come from several threads, and pointers
// to its entries stay valid until the process exits.
const std::vector<WindowDefinition>& window_definitions() {
  static const std::vector<WindowDefinition> definitions = make_window_definitions();
  return definitions;
}

const WindowDefinition* find_window_definition(std::string_view label) {
  for (const WindowDefinition& def : window_definitions())
    if (def.label == label) return &def;
  return nullptr;
}

}  // namespace shell
