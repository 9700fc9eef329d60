#pragma once
// Whether a call from a page may run. Every call the command bridge receives
// passes these steps, in order:
//   1. Origin. The page is local when it is our own content, served at
//      "velkin-app://localhost/…" (app_protocols.h); every other page, any
//      page from the web above all, is remote.
//   2. Kind. A key that starts with "plugin:" names a built-in operation,
//      "plugin:<plugin>|<operation>"; any other key names an application
//      command.
//   3. An application command from a local page is admitted at once, from
//      every window and webview, without a lookup: the tables carry no
//      permissions for the application's commands.
//   4. Every other call is looked up in the tables (permission_grant.h): an
//      entry of the denied table that matches refuses it; otherwise the
//      allowed table must hold the key with an entry whose context matches
//      the origin (local with local, a remote URL pattern with a remote page
//      whose URL it matches) and one of whose window-label patterns matches
//      the calling window or webview-label patterns the calling webview.
//      Refused calls answer "Command {} not allowed by ACL", {} the key as
//      invoked ("plugin:" included).
// A remote page can call nothing: no entry has a remote context, and its
// application commands must be looked up and are not in the tables.
//
// Streamed replies (channel messages) are data of the application's
// commands: they reach a page only while it is local, so a remote page
// never reads them (channel_data_admitted).
//
// The tables are read-only after start-up: calls are decided concurrently,
// without a lock.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/permission_grant.h"

namespace shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";

struct PageOrigin {
  bool local = false;
  std::string url;
};

// The origin of a page at `url`; an empty or unknown address is remote.
PageOrigin page_origin(std::string_view url);

struct Caller {
  std::string_view window;   // the calling window's label
  std::string_view webview;  // the calling webview's label (ours carry their window's)
  PageOrigin origin;
};

enum class CallKind { BuiltinOperation, AppCommand };

CallKind call_kind(std::string_view key);

// "Command {} not allowed by ACL".
std::string acl_refusal(std::string_view key);

// The entries of the allowed table that admit `caller` to call `key`;
// empty when none does (the denied table is not consulted here).
std::vector<const AccessEntry*> access_query(const ResolvedPermissions& tables, std::string_view key,
                                             const Caller& caller);

// Steps 1 to 4 above: the kind of an admitted call, or the refusal.
base::Result<CallKind> admit_call(const ResolvedPermissions& tables, std::string_view key, const Caller& caller);

// Whether a page may receive the messages of a command's channel.
bool channel_data_admitted(const PageOrigin& origin);

}  // namespace shell
