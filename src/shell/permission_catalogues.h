#pragma once
// The permission catalogues of the shell: the vocabulary in which the front
// end's permission grant (permission_grant.h) is written. There is one
// catalogue for each part of the shell's core — "core:app", "core:event",
// "core:image", "core:menu", "core:path", "core:resources", "core:tray",
// "core:webview", "core:window" — one named "core" that only groups their
// default sets, and one for each plugin the shell carries:
// "clipboard-manager", "deep-link", "dialog", "global-shortcut", "updater".
// 15 catalogues, 374 permissions over 185 operations.
//
// A catalogue lists its plugin's operations through its permissions: every
// operation has "allow-<name>", which allows that one operation, and
// "deny-<name>", which denies it, <name> being the operation name with each
// "_" turned into "-" (start_dragging: allow-start-dragging). The one
// exception is "dialog", where "ask" and "confirm" name the operation
// "message" beside "message" itself. Each catalogue also has a default set,
// which a grant cites as "<catalogue>:default".
//
// The catalogues travel with the resolved tables but take no part in
// deciding a call (command_admission.h); they are read-only data built on
// first use.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The application operation that answers the shell's own version; our shell
// is part of the application, so it answers the application's version.
inline constexpr std::string_view kShellVersionOperation = "shell_version";

struct PermissionSet {
  std::string identifier;   // "default" for every default set
  std::string description;  // empty: descriptions are not carried
  // Permission names of the same catalogue, or, in "core", identifiers of
  // other catalogues' default sets ("core:window:default").
  std::vector<std::string> members;
};

// Values a scope allows and denies, each as its JSON text; no permission of
// ours carries one.
struct PermissionScope {
  std::optional<std::vector<std::string>> allow;
  std::optional<std::vector<std::string>> deny;
};

struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;  // the permission's key in its catalogue
  std::optional<std::string> description;
  std::vector<std::string> allowed;  // operation names
  std::vector<std::string> denied;
  std::optional<PermissionScope> scope;
  // None: the permission holds on every platform.
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionCatalogue {
  std::optional<PermissionSet> default_set;  // present in every catalogue
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;  // empty in every catalogue
  std::optional<std::string> global_scope_schema;  // JSON text
};

// Catalogue key to catalogue, keys in bytewise order.
using CatalogueMap = std::map<std::string, PermissionCatalogue>;

const CatalogueMap& permission_catalogues();

// The name under which the front end invokes the plugin a catalogue stands
// for: the key without its "core:" prefix ("core:window" -> "window",
// "updater" -> "updater").
std::string_view catalogue_plugin(std::string_view catalogue_key);

// "allow-start-dragging" for ("allow", "start_dragging").
std::string permission_name(std::string_view verb, std::string_view operation);

}  // namespace shell
