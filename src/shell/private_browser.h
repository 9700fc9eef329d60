#pragma once
// Private browser tabs: web pages the main window shows in tabs of its own,
// each a child web view over an area of the main window. The front end owns
// the tab list, ids and layout; this module owns the web views, found by
// their label "private-browser-{tabId}" (a tab exists exactly while its web
// view does). Pages stay on the web (http and https only); downloads and
// pop-up windows are refused; every tab keeps its website data to itself,
// in memory only, and has no way to call the application's commands.
//
// The rules and commands here are written against `WebViews`, the web-view
// shell the tabs live in; the desktop builds it over WebKitGTK
// (desktop/private_browser_views.h).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "shell/desktop.h"

namespace commands {
class CommandTable;
}

namespace shell::private_browser {

inline constexpr std::string_view kInvalidTabId = "invalid private-browser tab id";
inline constexpr std::string_view kUnavailable = "private browser is not available";
inline constexpr std::string_view kBlockedAddress =
    "blocked: that address carries private content — it won't be opened.";
inline constexpr std::string_view kInvalidAddress = "enter a valid http(s) address";
inline constexpr std::string_view kNotWebAddress = "only http(s) pages open in the private browser";
inline constexpr std::string_view kInvalidBounds = "invalid private-browser bounds";
inline constexpr std::string_view kNoMainWindow = "main window is not available";
inline constexpr std::string_view kStateEvent = "private-browser-state";
inline constexpr std::string_view kNewWindowEvent = "private-browser-new-window";
inline constexpr std::string_view kLabelPrefix = "private-browser-";

// Logical points relative to the main window's content area.
struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// 1 to 64 ASCII letters, digits, "-" or "_"; else kInvalidTabId.
base::Status check_tab_id(std::string_view tab_id);
// "private-browser-{tabId}" for a valid id.
base::Result<std::string> view_label(std::string_view tab_id);

// The trimmed address parsed as an absolute http or https URL, answered in
// its normalised form. Errors, in the order checked: kBlockedAddress (secret-
// shaped text), kInvalidAddress, kNotWebAddress.
base::Result<std::string> check_url(std::string_view text);

// x and y finite and at least 0; width and height finite, 1 to 20000.
base::Status check_bounds(const Bounds& bounds);
// The JSON object {x, y, width, height} (numbers), or the reader's cause.
base::Result<Bounds> read_bounds(const base::OrderedJson& value);

// Where a page may go by itself: a scheme of exactly "http" or "https", or
// the whole address exactly "about:blank".
bool allows_navigation(std::string_view address);

// The payloads of the two events, sent to the window "main".
base::OrderedJson load_state(std::string_view tab_id, std::string_view url, bool loading);
base::OrderedJson title_state(std::string_view tab_id, std::string_view url, std::string_view title);
base::OrderedJson new_window_request(std::string_view tab_id, std::string_view url);

// The web-view shell as the tabs use it. Calls come from the thread the
// command runs on (the desktop's command thread, a worker); an
// implementation over a window system does its work on that system's own
// thread. Failures answer the shell's own sentence.
class WebViews {
 public:
  virtual ~WebViews() = default;

  virtual bool exists(std::string_view label) = 0;
  virtual bool main_window_exists() = 0;
  // A new tab web view over the main window at `bounds`, loading `url`:
  // private website data of its own, not focused, no scripts of ours, with
  // the navigation, load, title, new-window and download handlers.
  virtual base::Status create(std::string_view label, std::string_view tab_id, const std::string& url,
                              const Bounds& bounds) = 0;
  // Position, then size.
  virtual base::Status set_bounds(std::string_view label, const Bounds& bounds) = 0;
  virtual base::Status set_visible(std::string_view label, bool visible) = 0;
  virtual base::Status load(std::string_view label, const std::string& url) = 0;
  virtual base::Status reload(std::string_view label) = 0;
  // Runs a script in the page; its result and its errors are ignored.
  virtual base::Status evaluate(std::string_view label, const std::string& script) = 0;
  virtual base::Status close(std::string_view label) = 0;
  // The page's current address; none when it cannot be read.
  virtual std::optional<std::string> current_url(std::string_view label) = 0;
  // Asks for the page's media playback state and calls `reply` at most
  // once, on the main thread, with 0 (none), 1 (playing), 2 (paused) or 3
  // (suspended); never, when the view cannot tell.
  virtual void request_playback_state(std::string_view label, std::function<void(int)> reply) = 0;
};

// The tab's web view label: kInvalidTabId for a malformed id, kUnavailable
// when no web view has the label.
base::Result<std::string> browser_webview(WebViews& views, std::string_view tab_id);

// private_browser_create, _navigate, _back, _forward, _reload, _set_visible,
// _set_bounds and _close (synchronous) and the media
// commands (private_browser_media.h). `desktop` and `views` must outlive the
// table.
void register_private_browser_commands(commands::CommandTable& table, shell::Desktop& desktop, WebViews& views);

}  // namespace shell::private_browser
