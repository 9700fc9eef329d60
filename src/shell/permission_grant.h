#pragma once
// The front end's permission grant and the tables it resolves to: which of
// the shell's built-in operations ("plugin:window|start_dragging") the pages
// may call, from which windows and from which content. The application's
// own commands (bare names such as "corpus_search") are not in the tables:
// our pages call them without a lookup (command_admission.h).
//
// The grant — the only one — admits the windows "capture", "chat", "main"
// and "quick", local content only, and cites six permissions of the
// catalogues (permission_catalogues.h):
//   core:default                        the default sets of the nine core
//                                       catalogues (92 operations)
//   core:window:allow-start-dragging
//   core:window:allow-toggle-maximize
//   clipboard-manager:allow-write-text
//   clipboard-manager:allow-write-html
//   updater:default                     check, download, install,
//                                       download_and_install
// Resolved, it is an allowed-operations table of exactly 100 keys, each with
// one entry: local content, the four plain window labels, no webview label,
// no scope. Everything else — every dialog, deep-link and global-shortcut
// operation, reading the clipboard, creating, closing, showing or moving
// windows — is absent and so refused to every caller; the front end reaches
// those facilities through the application's own commands.
//
// The tables are built once with the application context (app_context.h)
// and never change while the application runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/label_pattern.h"
#include "shell/permission_catalogues.h"

namespace shell {

// One grant: whom it admits and the permission identifiers it cites
// ("<catalogue>:<permission>", "<catalogue>:default").
struct PermissionGrant {
  std::string identifier;
  std::vector<std::string> windows;   // window-label patterns
  std::vector<std::string> webviews;  // webview-label patterns
  bool local = true;                  // admits our own content
  std::vector<std::string> remote_urls;  // URL patterns of remote pages
  std::vector<std::string> permissions;
};

// The front end's grant.
PermissionGrant front_end_grant();

// One way a table admits an operation.
struct AccessEntry {
  // None: our own content; else a pattern the remote page's URL must match.
  std::optional<LabelPattern> remote_url;
  std::vector<LabelPattern> windows;   // sorted
  std::vector<LabelPattern> webviews;  // sorted
  // Refers to ResolvedPermissions::command_scopes; none in our tables.
  std::optional<std::uint64_t> scope;
};

// Operation key ("plugin:<plugin>|<operation>") to its entries, keys in
// bytewise order.
using AccessTable = std::map<std::string, std::vector<AccessEntry>>;

// Each value as its JSON text.
struct ScopeValues {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct ResolvedPermissions {
  AccessTable allowed;
  AccessTable denied;  // empty
  std::map<std::uint64_t, ScopeValues> command_scopes;  // empty
  std::map<std::string, ScopeValues> global_scopes;     // catalogue key to values; empty
  // Whether the application's own commands have a catalogue and so need a
  // lookup too; false: they are admitted from our pages without one.
  bool app_permissions = false;
};

// What the configuration hands to the bridge: the catalogues the grant was
// written in, and what it resolved to.
struct PermissionAuthority {
  CatalogueMap catalogues;
  ResolvedPermissions resolved;
};

// "plugin:<plugin>|<operation>" for an operation of the catalogue
// `catalogue_key` (the "core:" prefix dropped, catalogue_plugin()).
std::string operation_key(std::string_view catalogue_key, std::string_view operation);

// Expands `grants` with `catalogues`. An identifier is split at its last
// ":" into catalogue key and name; "default" stands for the catalogue's
// default set, whose members are resolved in the same catalogue (or, when a
// member is itself a whole identifier, in its own). Every allowed operation
// gets one entry per grant and admitted context, likewise every denied one.
// Errors: "unknown permission {}" for an identifier that names nothing, and
// the pattern's sentence for a pattern that does not compile.
base::Result<ResolvedPermissions> resolve_grants(const CatalogueMap& catalogues,
                                                 const std::vector<PermissionGrant>& grants);

// The catalogues and the front end's grant resolved with them.
base::Result<PermissionAuthority> build_permission_authority();

}  // namespace shell
