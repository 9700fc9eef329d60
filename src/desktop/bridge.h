#pragma once
// The command bridge between the pages and the dispatcher. Each app window's
// web view gets a script message handler "velkin" with reply:
//
//   window.webkit.messageHandlers.velkin.postMessage({cmd, args})
//
// returns a promise that resolves to the text of the command's JSON reply
// (the page parses it) or rejects with its sentence. The caller's window is known from the web view the
// message came from, and every call is admitted by the permission tables
// (shell/command_admission.h) before anything runs: the application's
// commands from our own pages (velkin-app://localhost) without a lookup,
// the shell's built-in operations ("plugin:window|start_dragging") by the
// tables, and nothing at all from a page anywhere else; a refused call is
// answered "Command {} not allowed by ACL".
//
// Commands are handed to the dispatcher on one command thread, in the order
// they arrive, so a synchronous command that waits for a lock file (up to
// ten seconds) never freezes the windows; asynchronous commands start their
// job there and return. Built-in operations (shell/builtin_operations.h) are
// short and run at once on the main loop, so a window drag never waits
// behind a command. Replies, from whatever thread, are delivered on the main
// loop. A channel object the page passes ({"__velkinChannel": n}) is stamped
// with the calling window, so streamed messages find their page.
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/json_fwd.h"
#include "base/result.h"
#include "commands/dispatcher.h"
#include "desktop/bridge_trace.h"
#include "shell/command_admission.h"
#include "shell/permission_grant.h"

namespace desktop {

inline constexpr const char* kBridgeHandler = "velkin";

// Adds the calling window to every channel object among the top-level
// arguments; answers the arguments unchanged otherwise.
base::OrderedJson stamp_channels(base::OrderedJson args, std::string_view window);

// Whether a page at `uri` is one of ours: the only pages the app windows
// show and the only ones whose calls may be admitted.
bool bridge_allowed_for(std::string_view uri);

// Admits the call `name` from the web view of window `label` showing `uri`
// (our web views carry their window's label): where it goes, or the refusal.
base::Result<shell::CallKind> admit_bridge_call(const shell::ResolvedPermissions& tables, std::string_view name,
                                                std::string_view label, std::string_view uri);

class Bridge {
 public:
  // `commands` answers the application's commands, `builtins` the built-in
  // operations; both dispatchers and `tables` must outlive the bridge.
  Bridge(commands::Dispatcher& commands, commands::Dispatcher& builtins, const shell::ResolvedPermissions& tables,
         BridgeTrace& trace);
  // Stops the command thread after the commands already queued.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Serves the handler of `manager`, which belongs to `view` of window `label`.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view, std::string label);
  // Told, on the main thread, of every message a window's page sends, before
  // it is answered: a page that has spoken runs its scripts.
  void on_page_message(std::function<void(const std::string& label)> heard) { heard_ = std::move(heard); }

 private:
  struct Source;
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data);
  void enqueue(std::function<void()> work);
  void run_queue();

  commands::Dispatcher& dispatcher_;
  commands::Dispatcher& builtins_;
  const shell::ResolvedPermissions& tables_;
  BridgeTrace& trace_;
  std::function<void(const std::string& label)> heard_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace desktop
