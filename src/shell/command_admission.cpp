/*
 * Decides whether a page's call may run, from the page's address, the key's prefix and the
 * permission tables. admit_call is the entry point: it sorts the key by kind, then searches the
 * denied and allowed tables with the same matching rule.
 */
#include "shell/command_admission.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/app_protocols.h"

namespace shell {
namespace {

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
}

bool entry_admits(const AccessEntry& entry, const Caller& caller) {
  // An entry with a URL pattern serves remote pages only, one without it local pages only. After
  // that, a match on either the window or the webview label is enough.
  bool context = entry.remote_url ? !caller.origin.local && entry.remote_url->matches(caller.origin.url)
                                  : caller.origin.local;
  return context && (any_matches(entry.windows, caller.window) || any_matches(entry.webviews, caller.webview));
}

// The pointers lead into the table and hold only while it stays unchanged.
std::vector<const AccessEntry*> matching(const AccessTable& table, std::string_view key, const Caller& caller) {
  std::vector<const AccessEntry*> found;
  auto entries = table.find(std::string(key));
  if (entries == table.end()) return found;
  for (const AccessEntry& entry : entries->second) {
    if (entry_admits(entry, caller)) found.push_back(&entry);
  }
  return found;
}

}  // namespace

PageOrigin page_origin(std::string_view url) {
  return PageOrigin{.local = url.starts_with(kAppUriPrefix), .url = std::string(url)};
}

CallKind call_kind(std::string_view key) {
  return key.starts_with(kPluginPrefix) ? CallKind::BuiltinOperation : CallKind::AppCommand;
}

std::string acl_refusal(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

std::vector<const AccessEntry*> access_query(const ResolvedPermissions& tables, std::string_view key,
                                             const Caller& caller) {
  return matching(tables.allowed, key, caller);
}

base::Result<CallKind> admit_call(const ResolvedPermissions& tables, std::string_view key, const Caller& caller) {
  CallKind kind = call_kind(key);
  // With app_permissions set, application commands from local pages go through the lookup below
  // too.
  if (kind == CallKind::AppCommand && caller.origin.local && !tables.app_permissions) return kind;
  // A denied match wins over an allowed one, and a key in neither table is refused.
  if (!matching(tables.denied, key, caller).empty() || access_query(tables, key, caller).empty()) {
    return base::fail(acl_refusal(key));
  }
  return kind;
}

bool channel_data_admitted(const PageOrigin& origin) { return origin.local; }

}  // namespace shell
