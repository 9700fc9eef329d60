// The shell's built-in operations as the bridge dispatches them once
// admitted, on the recording desktop.
#include "shell/builtin_operations.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/handler.h"
#include "shell/fake_desktop.h"

namespace {

using commands::Json;
using Requests = std::vector<std::string>;

const shell::ResolvedPermissions& tables() {
  // Built once and shared by the tests. It is kept as a value, since the authority it comes from
  // is a temporary and a reference into it would dangle after this line.
  static const shell::ResolvedPermissions resolved = shell::build_permission_authority()->resolved;
  return resolved;
}

class BuiltinOperations : public ::testing::Test {
 protected:
  // The members exist before this body runs, so the dispatcher is made with a table that is still
  // empty. It must therefore look into the table itself at each call, not into a copy taken at the
  // start.
  BuiltinOperations() {
    desktop.add_app_windows();
    shell::register_builtin_operations(table, desktop, tables());
  }

  // The last parameter is the label of the calling window, which matters to operations that fall
  // back on their caller when the arguments name no window.
  commands::Reply call(std::string_view key, Json args = Json::object(), std::string window = "main") {
    return dispatcher.dispatch_and_wait(key, commands::Args(std::move(args)), std::move(window));
  }
  // Clears the record after copying it, so a check sees just the requests made since the one
  // before.
  Requests take() {
    Requests requests = desktop.requests();
    desktop.clear_requests();
    return requests;
  }

  shell::FakeDesktop desktop{std::filesystem::path("/nonexistent")};
  commands::CommandTable table;
  commands::Dispatcher dispatcher{desktop, table};
};

TEST_F(BuiltinOperations, EveryAdmittedKeyAndNothingElseIsAnswered) {
  // An equal count, together with the loop below finding each registered name among the admitted
  // ones, means the two sets are the same.
  EXPECT_EQ(table.size(), tables().allowed.size());
  for (std::string_view key : table.names()) EXPECT_TRUE(tables().allowed.contains(std::string(key))) << key;
  // These keys are admitted and have an entry, but the entry answers with an error. That lets a
  // page tell an operation this system lacks from a command that does not exist.
  for (const char* key : {"plugin:menu|popup", "plugin:tray|set_icon", "plugin:path|join", "plugin:app|bundle_type",
                          "plugin:app|register_listener", "plugin:updater|check", "plugin:webview|webview_size"}) {
    EXPECT_EQ(call(key), commands::Reply(std::unexpected(std::string(key) + " is not available on this system")));
  }
  // This key is not in the admitted set, so no handler was registered and the dispatcher gives its
  // own, different sentence.
  EXPECT_EQ(call("plugin:window|maximize"),
            commands::Reply(std::unexpected(std::string("Command plugin:window|maximize not found"))));
}

TEST_F(BuiltinOperations, AnOperationRegisteredBeforeKeepsItsHandler) {
  commands::CommandTable with_updater;
  // The handler must be in the table before the built-in operations are registered, for they fill
  // in the keys that are still free.
  with_updater.add_sync("plugin:updater|check", commands::handler([]() -> commands::Reply { return Json(nullptr); }));
  shell::register_builtin_operations(with_updater, desktop, tables());
  EXPECT_EQ(with_updater.size(), tables().allowed.size());
  // A key that is taken is skipped, not added a second time, so the table notes no duplicate.
  EXPECT_TRUE(with_updater.duplicates().empty());
  commands::Dispatcher updater_dispatcher(desktop, with_updater);
  // The null answer can come only from the handler added above; the built-in one would have
  // answered that the operation is not available.
  EXPECT_EQ(updater_dispatcher.dispatch_and_wait("plugin:updater|check", commands::Args()), Json(nullptr));
}

TEST_F(BuiltinOperations, AppAnswersItsIdentity) {
  EXPECT_EQ(call("plugin:app|version"), Json("1.6.0"));
  EXPECT_EQ(call("plugin:app|name"), Json("velkin"));
  EXPECT_EQ(call("plugin:app|identifier"), Json("com.velkin.app"));
  EXPECT_EQ(call("plugin:app|shell_version"), Json("1.6.0"));
  EXPECT_EQ(call("plugin:app|supports_multiple_windows"), Json(true));
}

TEST_F(BuiltinOperations, WindowOperationsWorkOnTheLabelOrTheCaller) {
  // The first call names a window, the second does not and acts on the window it came from.
  EXPECT_EQ(call("plugin:window|start_dragging", {{"label", "quick"}}, "quick"), Json(nullptr));
  EXPECT_EQ(call("plugin:window|start_dragging", Json::object(), "chat"), Json(nullptr));
  EXPECT_EQ(take(), (Requests{"start_dragging quick", "start_dragging chat"}));

  EXPECT_EQ(call("plugin:window|is_maximized", {{"label", "main"}}), Json(false));
  // The toggle acts on the current state: it maximizes a window that is not maximized, and the
  // internal variant below, seeing it maximized, restores it.
  EXPECT_EQ(call("plugin:window|toggle_maximize", {{"label", "main"}}), Json(nullptr));
  EXPECT_EQ(call("plugin:window|is_maximized", {{"label", "main"}}), Json(true));
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize", Json::object(), "main"), Json(nullptr));
  EXPECT_EQ(call("plugin:window|is_maximized"), Json(false));
  // Two entries for the two toggles; the queries between them leave no trace in the record.
  EXPECT_EQ(take(), (Requests{"maximize main", "unmaximize main"}));

  // The label exists already from the fixture, and adding it again leaves one window of that name,
  // as the list at the end of this test shows.
  shell::FakeDesktop::Window& capture = desktop.add_window("capture");
  capture.visible = true;
  capture.title = "Capture";
  desktop.set_focused("capture");
  desktop.set_pointer(shell::PointerPosition{12.5, 40});
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "capture"}}), Json(true));
  EXPECT_EQ(call("plugin:window|is_focused", {{"label", "capture"}}), Json(true));
  EXPECT_EQ(call("plugin:window|is_minimized", {{"label", "capture"}}), Json(false));
  EXPECT_EQ(call("plugin:window|title", Json::object(), "capture"), Json("Capture"));
  EXPECT_EQ(call("plugin:window|outer_size", {{"label", "capture"}}), (Json{{"width", 800}, {"height", 600}}));
  // The position is passed on as floating-point numbers, so 12.5 keeps its fraction.
  EXPECT_EQ(call("plugin:window|cursor_position"), (Json{{"x", 12.5}, {"y", 40.0}}));
  desktop.remove_window("chat");
  // The list is made from the windows that exist at the time of the call, so "chat", removed just
  // before, is not in it.
  EXPECT_EQ(call("plugin:window|get_all_windows"), (Json{"main", "capture", "quick"}));
}

TEST_F(BuiltinOperations, WindowOperationsRefuseMissingWindowsAndFailedQueries) {
  const commands::Reply not_found = std::unexpected(std::string("window not found"));
  // Here the label in the arguments names no window; in the next call it is the caller itself that
  // is unknown. Both end in the same sentence, and neither request reaches the desktop.
  EXPECT_EQ(call("plugin:window|start_dragging", {{"label", "settings"}}), not_found);
  EXPECT_EQ(call("plugin:window|toggle_maximize", Json::object(), "private-tab"), not_found);
  EXPECT_EQ(take(), Requests{});
  // A failed query must come back as an error, for answering false would tell the page that the
  // window is hidden when its state is not known.
  desktop.add_window("quick").visibility_fails = true;
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "quick"}}),
            commands::Reply(std::unexpected(std::string("cannot read the state of window quick"))));
  desktop.add_window("quick").outer_size.reset();
  EXPECT_EQ(call("plugin:window|outer_size", {{"label", "quick"}}),
            commands::Reply(std::unexpected(std::string("cannot read the state of window quick"))));
  // No pointer position was set in this test, and the operation reports an error instead of making
  // up a point such as 0, 0.
  EXPECT_FALSE(call("plugin:window|cursor_position"));
  // A label of the wrong type is refused. It is not treated as missing, which would make the
  // operation fall back on the calling window.
  EXPECT_EQ(call("plugin:window|title", {{"label", 3}}),
            commands::Reply(std::unexpected(std::string(
                "invalid args `label` for command `plugin:window|title`: invalid type: integer `3`, expected a string"))));
}

TEST_F(BuiltinOperations, EventsGoBetweenPages) {
  // Listening answers with an id, and the page hands that id back to stop listening. The target
  // may be an object or null.
  auto first = call("plugin:event|listen", {{"event", "velkin:vault-changed"}, {"target", {{"kind", "Any"}}},
                                            {"handler", 4u}});
  auto second = call("plugin:event|listen", {{"event", "note/saved"}, {"target", nullptr}, {"handler", 5u}}, "chat");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(first->is_number_unsigned());
  // The two listeners belong to different pages, and their ids must differ all the same.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "velkin:vault-changed"}, {"eventId", *first}}), Json(nullptr));

  EXPECT_EQ(call("plugin:event|emit", {{"event", "note/saved"}, {"payload", {{"id", "n1"}}}}), Json(nullptr));
  // A plain string as the target is taken as a window label. The payload is left out here and
  // arrives as null.
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "capture"}, {"event", "ping"}}), Json(nullptr));
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "chat"}}},
                                          {"event", "ping"}, {"payload", 1}}),
            Json(nullptr));
  // The kind "Any" has no label and goes to "*", just as a plain emit does.
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "ping"}}), Json(nullptr));
  auto messages = desktop.messages();
  // Four sends give four messages, so listening and unlistening posted none of their own.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].target, "*");
  EXPECT_EQ(messages[0].topic, "note/saved");
  EXPECT_EQ(messages[0].payload, (Json{{"id", "n1"}}));
  EXPECT_EQ(messages[1].target, "capture");
  EXPECT_EQ(messages[1].payload, Json(nullptr));
  EXPECT_EQ(messages[2].target, "chat");
  EXPECT_EQ(messages[2].payload, Json(1));
  EXPECT_EQ(messages[3].target, "*");

  // Sending and listening share one rule for names and one sentence, so a page cannot listen for a
  // name that could not be sent.
  const commands::Reply bad_name = std::unexpected(
      std::string("invalid event name \"two words\": use only letters, digits, \"-\", \"/\", \":\" and \"_\""));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "two words"}}), bad_name);
  EXPECT_EQ(call("plugin:event|listen", {{"event", "two words"}, {"target", nullptr}, {"handler", 1u}}), bad_name);
  EXPECT_FALSE(call("plugin:event|emit", {{"event", ""}}));
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", 7}, {"event", "ping"}}),
            commands::Reply(std::unexpected(std::string("invalid args `target` for command `plugin:event|emit_to`: "
                                                        "invalid type: integer `7`, expected a window label"))));
  // The count is still 4: the refused calls above were turned down before anything was sent.
  EXPECT_EQ(desktop.messages().size(), 4u);
}

TEST_F(BuiltinOperations, ClipboardTakesTextAndRichText) {
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "hello"}}), Json(nullptr));
  EXPECT_EQ(call("plugin:clipboard-manager|write_html", {{"html", "<b>hi</b>"}, {"altText", "hi"}}), Json(nullptr));
  // A null altText counts as none given, so the request recorded for this call lacks the " | "
  // part that the one before it has.
  EXPECT_EQ(call("plugin:clipboard-manager|write_html", {{"html", "<i>x</i>"}, {"altText", nullptr}}), Json(nullptr));
  EXPECT_EQ(take(), (Requests{"clipboard_text hello", "clipboard_html <b>hi</b> | hi", "clipboard_html <i>x</i>"}));
  // From here on the desktop refuses to write, and the page must get that failure as an error
  // rather than the null that stands for success.
  desktop.set_clipboard_fails(true);
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", "x"}}),
            commands::Reply(std::unexpected(std::string("cannot write to the clipboard"))));
  // The text is required: without it the call fails instead of writing an empty text to the
  // clipboard.
  EXPECT_FALSE(call("plugin:clipboard-manager|write_text", Json::object()));
}

}  // namespace
