/*
 * Builds the handlers behind the pages' window, event, clipboard and app calls and puts them into
 * a command table. Four register functions fill a scratch table; register_builtin_operations then
 * walks the allowed keys and copies over the handler that fits, or adds one that answers with a
 * refusal. Operations added through add_window_operation first resolve their label and check that
 * the window exists, then pass it to a small body that talks to the desktop. Handlers hold the
 * desktop by reference, so it has to live as long as they can be called.
 */
#include "shell/builtin_operations.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/args.h"
#include "commands/command_table.h"
#include "commands/handler.h"
#include "shell/app_identity.h"
#include "shell/permission_catalogues.h"

namespace shell {
namespace {

using commands::arg;
using commands::handler;
using commands::Json;
using commands::Reply;
using commands::window;

constexpr std::string_view kWindowNotFound = "window not found";

// Listener ids handed out to the pages, each with its window and event.
class EventListeners {
 public:
  // Taking the number and storing the entry happen under one lock, so two calls never get the same
  // id in a race. Listening twice to one event from one window gives two ids, for example 1 and 2,
  // and each is removed on its own.
  std::uint32_t add(std::string window, std::string event) {
    std::lock_guard lock(mutex_);
    std::uint32_t id = next_++;
    listeners_.emplace(id, std::make_pair(std::move(window), std::move(event)));
    return id;
  }
  // Only the window that listened can let go of its listener.
  void remove(std::string_view window, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // An unknown id and an id of another window are both ignored without an error, so removing a
    // listener twice does no harm.
    if (auto found = listeners_.find(id); found != listeners_.end() && found->second.first == window) {
      listeners_.erase(found);
    }
  }

 private:
  // Guards both the counter and the map.
  std::mutex mutex_;
  std::uint32_t next_ = 1;
  // Listener id to window label (first) and event name (second).
  std::map<std::uint32_t, std::pair<std::string, std::string>> listeners_;
};

// Compares against plain ASCII ranges, so the answer does not depend on the locale:
// "chat/new-message" passes, while "a.b", a name with a space and one with an accented letter
// fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

base::Status check_event_name(std::string_view name) {
  if (valid_event_name(name)) return {};
  return base::fail(fmt::format("invalid event name \"{}\": use only letters, digits, \"-\", \"/\", \":\" and \"_\"",
                                name));
}

// The window an operation works on: its `label` argument, else the caller.
base::Result<std::string> target_window(Desktop& desktop, std::string caller, std::optional<std::string> label) {
  // A given label wins over the caller's. Both go through the same existence check, so the bodies
  // run only with a label that the desktop knew at this point.
  std::string target = label ? std::move(*label) : std::move(caller);
  if (!desktop.window_exists(target)) return base::fail(std::string(kWindowNotFound));
  return target;
}

// Turns the desktop's optional into a result. Only an absent value is an error: false from
// is_visible or an empty title is an answer like any other.
template <class T>
base::Result<T> answered(std::optional<T> answer, std::string_view label) {
  if (!answer) return base::fail(fmt::format("cannot read the state of window {}", label));
  return std::move(*answer);
}

// Registers a window operation: body(desktop, label) with the target label.
template <class F>
void add_window_operation(commands::CommandTable& table, std::string_view name, Desktop& desktop, F body) {
  // The body is copied into the handler, while the desktop is captured by reference. The argument
  // list at the end has to keep the order of the lambda's parameters: the calling window first,
  // then the optional label.
  table.add_sync(fmt::format("plugin:window|{}", name),
                 handler(
                     [&desktop, body](std::string caller, std::optional<std::string> label) -> Reply {
                       auto target = target_window(desktop, std::move(caller), std::move(label));
                       if (!target) return std::unexpected(std::move(target.error()));
                       // to_reply brings the body's result into the common reply form, so one body
                       // may return a bare status and another a result with a value.
                       return commands::detail::to_reply(body(desktop, *target));
                     },
                     window(), arg<std::optional<std::string>>("label")));
}

template <class F>
void add_window_query(commands::CommandTable& table, std::string_view name, Desktop& desktop, F query) {
  // The query returns an optional; wrapping it in answered here means that each query reports an
  // unreadable window with the same message.
  add_window_operation(table, name, desktop, [query](Desktop& d, const std::string& label) {
    return answered(query(d, label), label);
  });
}

void register_app(commands::CommandTable& table) {
  // The value is captured by copy, so the handler does not depend on anything of this function
  // once it returns.
  auto constant = [&](std::string_view name, Json value) {
    table.add_sync(fmt::format("plugin:app|{}", name), handler([value]() -> Reply { return value; }));
  };
  constant("version", std::string(kVersionText));
  constant("name", std::string(kProductName));
  constant("identifier", std::string(kIdentifier));
  constant(kShellVersionOperation, std::string(kVersionText));
  constant("supports_multiple_windows", true);
}

// emit_to's target: a label, {label}, or {kind:"Any"} (none: every window).
base::Result<std::optional<std::string>> event_target(const Json& target) {
  // Two levels of result: an error means a malformed target, an empty optional means every window.
  // So "chat" and {"label":"chat"} give "chat", {"kind":"Any"} gives the empty optional, and a
  // number or {"kind":"Window"} without a label gives the error.
  if (target.is_string()) return std::optional<std::string>(target.get<std::string>());
  if (target.is_object()) {
    // Looked at before kind, so an object that has a text label goes to that one window even if
    // its kind is "Any".
    if (auto label = target.find("label"); label != target.end() && label->is_string()) {
      return std::optional<std::string>(label->get<std::string>());
    }
    if (auto kind = target.find("kind"); kind != target.end() && *kind == "Any") return std::optional<std::string>();
  }
  return base::fail(commands::invalid_args("plugin:event|emit_to", "target",
                                           commands::invalid_type(target, "a window label")));
}

void register_event(commands::CommandTable& table, Desktop& desktop) {
  // Shared by the listen and unlisten handlers, which each hold a copy of the pointer. That keeps
  // the listeners alive after this function returns and the scratch table is gone.
  auto listeners = std::make_shared<EventListeners>();
  table.add_sync("plugin:event|listen",
                 handler(
                     [listeners](std::string caller, std::string event, Json, std::uint64_t) -> Reply {
                       // Checked before an id is taken, so a refused listen uses up no number and
                       // leaves no entry.
                       if (auto ok = check_event_name(event); !ok) return std::unexpected(std::move(ok.error()));
                       return Json(listeners->add(std::move(caller), std::move(event)));
                     },
                     window(), arg<std::string>("event"), arg<Json>("target"), arg<std::uint64_t>("handler")));
  table.add_sync("plugin:event|unlisten",
                 handler(
                     [listeners](std::string caller, std::string event, std::uint32_t id) -> base::Status {
                       auto ok = check_event_name(event);
                       // The event name is checked for its form but not compared with the stored
                       // one: the id and the calling window decide what is removed.
                       if (ok) listeners->remove(caller, id);
                       return ok;
                     },
                     window(), arg<std::string>("event"), arg<std::uint32_t>("eventId")));
  table.add_sync("plugin:event|emit",
                 handler(
                     [&desktop](std::string event, std::optional<Json> payload) -> base::Status {
                       auto ok = check_event_name(event);
                       // A missing payload is sent as JSON null.
                       if (ok) desktop.emit_all(event, payload.value_or(Json(nullptr)));
                       return ok;
                     },
                     arg<std::string>("event"), arg<std::optional<Json>>("payload")));
  table.add_sync("plugin:event|emit_to",
                 handler(
                     [&desktop](Json target, std::string event, std::optional<Json> payload) -> base::Status {
                       auto label = event_target(target);
                       // The target is judged before the event name, so a call with both wrong
                       // reports the target.
                       if (!label) return base::fail(std::move(label.error()));
                       if (auto ok = check_event_name(event); !ok) return ok;
                       Json value = payload.value_or(Json(nullptr));
                       // Tests the inner optional: one star reaches the optional inside the
                       // result, two stars the label itself.
                       if (*label) {
                         desktop.emit_to(**label, event, value);
                       } else {
                         desktop.emit_all(event, value);
                       }
                       return {};
                     },
                     arg<Json>("target"), arg<std::string>("event"), arg<std::optional<Json>>("payload")));
}

void register_window(commands::CommandTable& table, Desktop& desktop) {
  add_window_operation(table, "start_dragging", desktop, [](Desktop& d, const std::string& label) -> base::Status {
    d.start_dragging(label);
    return {};
  });
  // Reads the state first and then sets its opposite. If the state cannot be read, the call fails
  // and the window is left as it is.
  auto toggle = [](Desktop& d, const std::string& label) -> base::Status {
    auto maximized = answered(d.is_maximized(label), label);
    if (!maximized) return base::fail(std::move(maximized.error()));
    d.set_maximized(label, !*maximized);
    return {};
  };
  add_window_operation(table, "toggle_maximize", desktop, toggle);
  // What a drag region's double click calls.
  add_window_operation(table, "internal_toggle_maximize", desktop, toggle);
  add_window_query(table, "is_maximized", desktop, [](Desktop& d, const std::string& l) { return d.is_maximized(l); });
  add_window_query(table, "is_minimized", desktop, [](Desktop& d, const std::string& l) { return d.is_minimized(l); });
  add_window_query(table, "is_visible", desktop, [](Desktop& d, const std::string& l) { return d.is_visible(l); });
  add_window_query(table, "is_focused", desktop, [](Desktop& d, const std::string& l) { return d.is_focused(l); });
  add_window_query(table, "title", desktop, [](Desktop& d, const std::string& l) { return d.title(l); });
  // The size becomes JSON inside the query, so an absent size still passes through answered and
  // gives the usual error.
  add_window_query(table, "outer_size", desktop, [](Desktop& d, const std::string& l) -> std::optional<Json> {
    auto size = d.outer_size(l);
    if (!size) return std::nullopt;
    return Json{{"width", size->width}, {"height", size->height}};
  });
  // Registered directly, without a label, because the pointer's position belongs to no window.
  table.add_sync("plugin:window|cursor_position", handler([&desktop]() -> Reply {
                   auto pointer = desktop.pointer_position();
                   if (!pointer) return std::unexpected(std::string("cannot read the pointer's position"));
                   return Json{{"x", pointer->x}, {"y", pointer->y}};
                 }));
  table.add_sync("plugin:window|get_all_windows", handler([&desktop]() -> Reply {
                   Json labels = Json::array();
                   // Gives the labels in this fixed order, leaving out windows that do not exist:
                   // with only the main and chat windows present, the reply holds those two, main
                   // first.
                   for (std::string_view label : {kMainWindow, kCaptureWindow, kQuickWindow, kChatWindow}) {
                     if (desktop.window_exists(label)) labels.push_back(std::string(label));
                   }
                   return labels;
                 }));
}

void register_clipboard(commands::CommandTable& table, Desktop& desktop) {
  table.add_sync("plugin:clipboard-manager|write_text",
                 handler([&desktop](std::string text) { return desktop.write_clipboard_text(text); },
                         arg<std::string>("text")));
  table.add_sync("plugin:clipboard-manager|write_html",
                 handler(
                     [&desktop](std::string html, std::optional<std::string> alt_text) {
                       // The view points into alt_text, which lives until the handler returns. An
                       // absent text stays absent instead of turning into an empty one.
                       return desktop.write_clipboard_html(
                           html, alt_text ? std::optional<std::string_view>(*alt_text) : std::nullopt);
                     },
                     arg<std::string>("html"), arg<std::optional<std::string>>("altText")));
}

}  // namespace

std::string builtin_not_available(std::string_view key) {
  return fmt::format("{} is not available on this system", key);
}

void register_builtin_operations(commands::CommandTable& table, Desktop& desktop, const ResolvedPermissions& tables) {
  // Ours first, in a scratch table: only the admitted ones move over, and
  // only where the table has no handler of its own.
  commands::CommandTable ours;
  register_app(ours);
  register_event(ours, desktop);
  register_window(ours, desktop);
  register_clipboard(ours, desktop);
  // Only the keys are used here; the entries matter when a call is admitted. An operation of ours
  // whose key is not in this table is dropped together with the scratch table.
  for (const auto& [key, entries] : tables.allowed) {
    // A handler that is already present stays, so a plugin with its own version has to register
    // before this runs.
    if (table.find(key) != nullptr) continue;
    if (const auto* entry = ours.find(key)) {
      // Copies the handler, since the scratch table ends with this function.
      table.add_sync(key, entry->handler);
    } else {
      // The key is copied into the handler, which builds its refusal at each call.
      table.add_sync(key, handler([name = key]() -> Reply { return std::unexpected(builtin_not_available(name)); }));
    }
  }
}

}  // namespace shell
