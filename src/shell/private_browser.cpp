/*
 * Drives the webviews behind browser tabs for the front end's commands. The commands here turn a
 * tab id into a webview label, which fails for a malformed id; create and close then cope with a
 * webview that doesn't exist, while the others require one. Addresses pass check_url and
 * rectangles pass check_bounds before a webview gets them. No list of tabs is kept here: whether a
 * tab exists is asked of WebViews on each call.
 */
#include "shell/private_browser.h"

#include <cmath>
#include <utility>

#include "base/json.h"
#include "base/unicode.h"
#include "commands/args.h"
#include "commands/command_table.h"
#include "commands/handler.h"
#include "platform/url.h"
#include "shell/private_browser_media.h"
#include "store/secret_remote.h"

namespace shell::private_browser {
// Declared this early because the ArgType specialization below calls it, and that specialization
// has to come before the first use of arg<Bounds>.
base::Result<Bounds> read_bounds(const base::OrderedJson& value);
}  // namespace shell::private_browser

// `bounds` as a command argument.
template <>
struct commands::ArgType<shell::private_browser::Bounds> {
  static base::Result<shell::private_browser::Bounds> read(const base::OrderedJson& v) {
    return shell::private_browser::read_bounds(v);
  }
};

namespace shell::private_browser {

namespace {

bool is_tab_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The scheme a URL text begins with (RFC 3986: a letter, then letters,
// digits, "+", "-" or "."), lower-cased; empty when there is none.
std::string scheme_of(std::string_view text) {
  // Only the characters before the first colon count, so a host with a port reads as a scheme:
  // "localhost:3000" gives "localhost", which check_url then refuses as not being a web address.
  // "//host:80" gives nothing, as it doesn't begin with a letter.
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view scheme = text.substr(0, colon);
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme.front())) return {};
  for (char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return base::ascii_lower(scheme);
}

// NaN and infinity fail even when `high` is INFINITY, so that limit means any finite value from
// `low` up.
bool in_range(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// The id, the address and the bounds are all checked before a webview is touched, so a bad
// argument leaves an existing tab as it was.
base::Status create_tab(WebViews& views, const std::string& tab_id, const std::string& url, const Bounds& bounds) {
  auto label = view_label(tab_id);
  if (!label) return base::fail(std::move(label.error()));
  auto address = check_url(url);
  if (!address) return base::fail(std::move(address.error()));
  if (auto valid = check_bounds(bounds); !valid) return valid;
  if (views.exists(*label)) {
    // The same tab again: moved, shown and sent to the new address, with
    // its history and website data kept.
    if (auto moved = views.set_bounds(*label, bounds); !moved) return moved;
    // Shown only once it is in place. A failure in moving or showing returns before the new
    // address is loaded.
    if (auto shown = views.set_visible(*label, true); !shown) return shown;
    return views.load(*label, *address);
  }
  // Asked only for a new webview; a tab that exists has returned above.
  if (!views.main_window_exists()) return base::fail(std::string(kNoMainWindow));
  return views.create(*label, tab_id, *address, bounds);
}

// The tab is looked up before the address is checked, so a bad address for a tab that isn't open
// is reported as the missing tab.
base::Status navigate(WebViews& views, const std::string& tab_id, const std::string& url) {
  auto label = browser_webview(views, tab_id);
  if (!label) return base::fail(std::move(label.error()));
  auto address = check_url(url);
  if (!address) return base::fail(std::move(address.error()));
  return views.load(*label, *address);
}

// The callers below pass fixed script texts; no command argument becomes part of the script.
base::Status run_script(WebViews& views, const std::string& tab_id, const std::string& script) {
  auto label = browser_webview(views, tab_id);
  if (!label) return base::fail(std::move(label.error()));
  return views.evaluate(*label, script);
}

base::Status close_tab(WebViews& views, const std::string& tab_id) {
  auto label = view_label(tab_id);
  if (!label) return base::fail(std::move(label.error()));
  // Closing a tab that is already gone succeeds, so the command can be repeated. A malformed id
  // still fails.
  if (!views.exists(*label)) return {};
  return views.close(*label);
}

}  // namespace

base::Status check_tab_id(std::string_view tab_id) {
  // The size is in bytes, which equals characters for the ids that pass, as those are plain ASCII.
  // 64 is accepted and 65 refused.
  if (tab_id.empty() || tab_id.size() > 64) return base::fail(std::string(kInvalidTabId));
  for (char c : tab_id) {
    if (!is_tab_id_char(c)) return base::fail(std::string(kInvalidTabId));
  }
  return {};
}

// The prefix is fixed and the id goes in unchanged, so different ids give different labels.
base::Result<std::string> view_label(std::string_view tab_id) {
  if (auto valid = check_tab_id(tab_id); !valid) return base::fail(std::move(valid.error()));
  return std::string(kLabelPrefix) + std::string(tab_id);
}

base::Result<std::string> check_url(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  // Runs ahead of the scheme and syntax tests, so a blocked address is reported as blocked even
  // when it would fail those too.
  if (store::secret::blocked_for_remote(trimmed)) return base::fail(std::string(kBlockedAddress));
  // Addresses of other schemes ("about:blank", "mailto:…") are refused for
  // their scheme even where the URL parser has no rules for them.
  if (std::string scheme = scheme_of(trimmed); !scheme.empty() && scheme != "http" && scheme != "https") {
    return base::fail(std::string(kNotWebAddress));
  }
  auto parsed = platform::parse_url(trimmed);
  if (!parsed) return base::fail(std::string(kInvalidAddress));
  // A text in which scheme_of found no scheme gets past the test above, so the scheme the parser
  // settled on is tested as well.
  if (parsed->scheme != "http" && parsed->scheme != "https") return base::fail(std::string(kNotWebAddress));
  // The parser's text is returned, not the trimmed input, so the webview loads the address as it
  // was parsed.
  return parsed->text;
}

base::Status check_bounds(const Bounds& bounds) {
  constexpr double kMaxSide = 20000;
  // The origin may be 0 but not negative, and each side runs from 1 to 20000 inclusive: x 0 with
  // width 1 passes, while x -1 or width 0.5 fails.
  if (!in_range(bounds.x, 0, INFINITY) || !in_range(bounds.y, 0, INFINITY) || !in_range(bounds.width, 1, kMaxSide) ||
      !in_range(bounds.height, 1, kMaxSide)) {
    return base::fail(std::string(kInvalidBounds));
  }
  return {};
}

base::Result<Bounds> read_bounds(const base::OrderedJson& value) {
  if (!value.is_object()) return base::fail(commands::invalid_type(value, "struct PrivateBrowserBounds"));
  Bounds bounds;
  // The first field in this order that is missing or not a number decides the error: with x, y and
  // width given, the answer is "missing field `height`". Other fields are ignored, and ranges are
  // left to check_bounds.
  for (auto [key, field] : {std::pair<const char*, double*>{"x", &bounds.x},
                            {"y", &bounds.y},
                            {"width", &bounds.width},
                            {"height", &bounds.height}}) {
    auto found = value.find(key);
    if (found == value.end()) return base::fail(std::string("missing field `") + key + "`");
    if (!found->is_number()) return base::fail(commands::invalid_type(*found, "f64"));
    *field = found->get<double>();
  }
  return bounds;
}

bool allows_navigation(std::string_view address) {
  // Allowed in this exact spelling only: "about:blank#a" goes on to the scheme test and is
  // refused. check_url accepts no such address, so a command can't ask for it.
  if (address == "about:blank") return true;
  auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = address.substr(0, colon);
  // Schemes compare without case, as URL parsers read them.
  return base::ascii_iequals(scheme, "http") || base::ascii_iequals(scheme, "https");
}

base::OrderedJson load_state(std::string_view tab_id, std::string_view url, bool loading) {
  return base::OrderedJson{{"tabId", tab_id}, {"url", url}, {"loading", loading}};
}

base::OrderedJson title_state(std::string_view tab_id, std::string_view url, std::string_view title) {
  return base::OrderedJson{{"tabId", tab_id}, {"url", url}, {"title", title}};
}

base::OrderedJson new_window_request(std::string_view tab_id, std::string_view url) {
  return base::OrderedJson{{"tabId", tab_id}, {"url", url}};
}

// The shared first step of commands that need an open tab. A malformed id fails with
// kInvalidTabId, a well-formed one without a webview with kUnavailable.
base::Result<std::string> browser_webview(WebViews& views, std::string_view tab_id) {
  auto label = view_label(tab_id);
  if (!label) return label;
  if (!views.exists(*label)) return base::fail(std::string(kUnavailable));
  return label;
}

void register_private_browser_commands(commands::CommandTable& table, shell::Desktop& desktop, WebViews& views) {
  using commands::arg;
  using commands::handler;
  // The handlers keep this plain pointer, so `views` must outlive the command table.
  WebViews* v = &views;
  auto tab = arg<std::string>("tabId");
  auto url = arg<std::string>("url");
  auto bounds = arg<Bounds>("bounds");

  table.add("private_browser_create",
            handler([v](std::string id, std::string address, Bounds area) { return create_tab(*v, id, address, area); },
                    tab, url, bounds));
  table.add("private_browser_navigate",
            handler([v](std::string id, std::string address) { return navigate(*v, id, address); }, tab, url));
  // Back and forward work through the page's own history object, while reload is a call on the
  // webview itself.
  table.add("private_browser_back", handler([v](std::string id) { return run_script(*v, id, "history.back()"); }, tab));
  table.add("private_browser_forward",
            handler([v](std::string id) { return run_script(*v, id, "history.forward()"); }, tab));
  table.add("private_browser_reload", handler(
                                          [v](std::string id) -> base::Status {
                                            auto label = browser_webview(*v, id);
                                            if (!label) return base::fail(std::move(label.error()));
                                            return v->reload(*label);
                                          },
                                          tab));
  table.add("private_browser_set_visible", handler(
                                               [v](std::string id, bool visible) -> base::Status {
                                                 auto label = browser_webview(*v, id);
                                                 if (!label) return base::fail(std::move(label.error()));
                                                 return v->set_visible(*label, visible);
                                               },
                                               tab, arg<bool>("visible")));
  table.add("private_browser_set_bounds", handler(
                                              [v](std::string id, Bounds area) -> base::Status {
                                                auto label = browser_webview(*v, id);
                                                if (!label) return base::fail(std::move(label.error()));
                                                // Checked after the lookup, so bad bounds for a tab
                                                // that isn't open answer kUnavailable; create checks
                                                // bounds before it asks whether the webview exists.
                                                if (auto valid = check_bounds(area); !valid) return valid;
                                                return v->set_bounds(*label, area);
                                              },
                                              tab, bounds));
  table.add("private_browser_close", handler([v](std::string id) { return close_tab(*v, id); }, tab));
  // `desktop` is taken only to be passed on here; the commands above need nothing but the
  // webviews.
  shell::private_browser::register_media_commands(table, desktop, views);
}

}  // namespace shell::private_browser
