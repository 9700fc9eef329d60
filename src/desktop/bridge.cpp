/*
 * Carries messages from the pages to the dispatchers and the answers back. on_message() parses and
 * admits a call, then runs a built-in operation at once or queues a command for run_queue() on the
 * command thread. The reply callback may fire on another thread, so it posts deliver() to the main
 * loop. Each admitted call holds references to its reply and script context until deliver() drops
 * them, so it has to be answered for them to be released.
 */
#include "desktop/bridge.h"

#include <malloc.h>

#include <cstddef>
#include <memory>

#include "base/json.h"
#include "commands/args.h"
#include "desktop/main_loop.h"
#include "shell/app_protocols.h"

namespace desktop {

// The signal handler's user data, one for each attach() call and deleted when the handler is
// disconnected. Its pointers own nothing, so the bridge and the view must outlive the connection.
struct Bridge::Source {
  Bridge* bridge;
  WebKitWebView* view;
  std::string label;
};

namespace {

// 1,048,576 bytes; a reply of exactly this size does not trigger the trim.
constexpr std::size_t kLargeReplyBytes = std::size_t{1} << 20;

// Delivers one reply to the page on the main loop and lets go of it. The
// reply travels as its JSON text, which the page parses: building the value
// here would parse it on the main loop and then copy it object by object
// into the page's process, which for a listing of tens of thousands of notes
// held every window's main loop for seconds.
void deliver(WebKitScriptMessageReply* reply, JSCContext* context, const commands::Reply& answer) {
  std::size_t sent = 0;
  if (answer) {
    std::string text = commands::reply_text(answer);
    sent = text.size();
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
  }
  // Gives back the two references on_message() took; neither pointer may be used after this.
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
  // A large reply (a vault's listing) passed through several copies of
  // megabytes each; without this the allocator keeps their pages for good.
  if (sent > kLargeReplyBytes) malloc_trim(0);
}

}  // namespace

base::OrderedJson stamp_channels(base::OrderedJson args, std::string_view window) {
  if (!args.is_object()) return args;
  for (auto& [key, value] : args.items()) {
    // Overwrites a "window" the page filled in itself: {"__velkinChannel": 3, "window": "x"} sent
    // from window "main" ends up with "main".
    if (value.is_object() && value.contains("__velkinChannel")) value["window"] = std::string(window);
  }
  return args;
}

bool bridge_allowed_for(std::string_view uri) { return shell::page_origin(uri).local; }

base::Result<shell::CallKind> admit_bridge_call(const shell::ResolvedPermissions& tables, std::string_view name,
                                                std::string_view label, std::string_view uri) {
  return shell::admit_call(tables, name, shell::Caller{.window = label, .webview = label, .origin = shell::page_origin(uri)});
}

// thread_ is declared last in the class, so the mutex, the queue and stopping_ are already built
// when run_queue() starts using them.
Bridge::Bridge(commands::Dispatcher& commands, commands::Dispatcher& builtins,
               const shell::ResolvedPermissions& tables, BridgeTrace& trace)
    : dispatcher_(commands), builtins_(builtins), tables_(tables), trace_(trace), thread_([this] { run_queue(); }) {}

Bridge::~Bridge() {
  {
    // Set under the lock, so the command thread can't test the flag, miss the change and then
    // sleep through the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Bridge::attach(WebKitUserContentManager* manager, WebKitWebView* view, std::string label) {
  auto* source = new Source{this, view, std::move(label)};
  // Connected before the name is registered, so no message can arrive while nobody listens. The
  // detail after "::" has to match kBridgeHandler.
  g_signal_connect_data(manager, "script-message-with-reply-received::velkin", G_CALLBACK(on_message), source,
                        [](gpointer data, GClosure*) { delete static_cast<Source*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, nullptr);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* source = static_cast<Source*>(data);
  Bridge& bridge = *source->bridge;
  if (bridge.heard_) bridge.heard_(source->label);
  char* raw = jsc_value_to_json(message, 0);
  // Parsing without exceptions turns bad text, or the empty string used for null, into a discarded
  // value, which the object check below refuses.
  base::OrderedJson call = base::OrderedJson::parse(raw != nullptr ? raw : "", nullptr, false);
  g_free(raw);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message: expected {cmd, args}");
    return TRUE;
  }
  std::string name = call["cmd"].get<std::string>();
  const char* uri = webkit_web_view_get_uri(source->view);
  auto admitted = admit_bridge_call(bridge.tables_, name, source->label, uri != nullptr ? uri : "");
  if (!admitted) {
    webkit_script_message_reply_return_error_message(reply, admitted.error().c_str());
    return TRUE;
  }
  base::OrderedJson args = call.contains("args") ? std::move(call["args"]) : base::OrderedJson(nullptr);
  args = stamp_channels(std::move(args), source->label);

  bridge.trace_.received(source->label, name);
  // The handler returns before the answer exists, so the reply and the context need references of
  // their own to last until deliver().
  webkit_script_message_reply_ref(reply);
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  std::string label = source->label;
  auto on_reply = [&bridge, name, label, reply, context](commands::Reply answer) {
    // Checked here so the reply's text isn't built a second time when nothing is traced.
    if (bridge.trace_.enabled()) bridge.trace_.call(label, name, answer.has_value(), commands::reply_text(answer));
    post_to_main([reply, context, answer = std::move(answer)] { deliver(reply, context, answer); });
  };
  if (*admitted == shell::CallKind::BuiltinOperation) {
    bridge.builtins_.dispatch(name, commands::Args(std::move(args)), label, std::move(on_reply));
    return TRUE;
  }
  // on_reply holds its own copy of the name, so moving the name into the job leaves the trace
  // intact.
  bridge.enqueue([&bridge, name = std::move(name), args = std::move(args), label, on_reply]() mutable {
    bridge.dispatcher_.dispatch(name, commands::Args(std::move(args)), label, std::move(on_reply));
  });
  return TRUE;
}

void Bridge::enqueue(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void Bridge::run_queue() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means stopping. With two commands queued at that moment,
      // both still run before the thread ends.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the lock released, so enqueue() on the main loop never waits for a slow command.
    work();
  }
}

}  // namespace desktop
