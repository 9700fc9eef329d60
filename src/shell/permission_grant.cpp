/*
 * Turns grants written as permission identifiers into lookup tables keyed by operation. Each
 * identifier is expanded recursively, through default and named sets, down to permissions, whose
 * operations collect in two sets per grant. The grant's windows, webviews and origins are compiled
 * once into entries, which are then copied under every collected key. The first failure ends the
 * whole resolution, so no partial tables come out.
 */
#include "shell/permission_grant.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

namespace shell {
namespace {

// Operation keys a grant's permissions allow and deny.
struct Expansion {
  // Sets, so an operation reached through several identifiers of one grant gets that grant's
  // entries only once.
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

// Sets name sets; a chain longer than this is a loop in the catalogues.
constexpr int kMaxSetDepth = 8;

// Declared ahead because the three expand functions call one another. `cited` is the text an error
// quotes, and `depth` counts the sets entered on the way here.
base::Status expand_name(const CatalogueMap& catalogues, std::string_view catalogue_key, std::string_view name,
                         std::string_view cited, int depth, Expansion& out);

// Resolves a whole identifier, "<catalogue>:<name>".
base::Status expand_identifier(const CatalogueMap& catalogues, std::string_view identifier, int depth,
                               Expansion& out) {
  // The last colon splits because a catalogue key may hold one itself: "core:window:default" gives
  // "core:window" and "default".
  auto colon = identifier.rfind(':');
  if (colon == std::string_view::npos) return base::fail(fmt::format("unknown permission {}", identifier));
  return expand_name(catalogues, identifier.substr(0, colon), identifier.substr(colon + 1), identifier, depth, out);
}

base::Status expand_set(const CatalogueMap& catalogues, std::string_view catalogue_key, const PermissionSet& set,
                        int depth, Expansion& out) {
  for (const std::string& member : set.members) {
    // A colon moves the lookup to another catalogue: from "core", the member "core:window:default"
    // leads to "core:window", where bare members are then looked up.
    auto expanded = member.find(':') != std::string::npos
                        ? expand_identifier(catalogues, member, depth + 1, out)
                        : expand_name(catalogues, catalogue_key, member, member, depth + 1, out);
    // What earlier members added stays in `out`; resolve_grants drops the whole expansion on
    // failure.
    if (!expanded) return expanded;
  }
  return {};
}

base::Status expand_name(const CatalogueMap& catalogues, std::string_view catalogue_key, std::string_view name,
                         std::string_view cited, int depth, Expansion& out) {
  auto unknown = [&] { return base::fail(fmt::format("unknown permission {}", cited)); };
  // Depths 0 to 8 pass. A set that contains itself ends here as an unknown permission instead of
  // recursing without end.
  if (depth > kMaxSetDepth) return unknown();
  auto catalogue = catalogues.find(std::string(catalogue_key));
  if (catalogue == catalogues.end()) return unknown();
  const PermissionCatalogue& c = catalogue->second;
  // Tested before the two maps, so an entry keyed "default" in either of them is not reached.
  if (name == "default") {
    if (!c.default_set) return unknown();
    return expand_set(catalogues, catalogue_key, *c.default_set, depth, out);
  }
  // A permission takes precedence over a set of the same name.
  if (auto permission = c.permissions.find(std::string(name)); permission != c.permissions.end()) {
    for (const std::string& op : permission->second.allowed) out.allowed.insert(operation_key(catalogue_key, op));
    for (const std::string& op : permission->second.denied) out.denied.insert(operation_key(catalogue_key, op));
    return {};
  }
  if (auto set = c.sets.find(std::string(name)); set != c.sets.end()) {
    return expand_set(catalogues, catalogue_key, set->second, depth, out);
  }
  return unknown();
}

// Stops at the first text that does not compile. Sorting makes the result independent of the order
// in which the grant lists its labels; duplicates are kept.
base::Result<std::vector<LabelPattern>> compile_sorted(const std::vector<std::string>& texts) {
  std::vector<LabelPattern> patterns;
  for (const std::string& text : texts) {
    auto pattern = LabelPattern::compile(text);
    if (!pattern) return base::fail(std::move(pattern.error()));
    patterns.push_back(std::move(*pattern));
  }
  std::sort(patterns.begin(), patterns.end());
  return patterns;
}

// The entries one grant adds for each operation: one per admitted context.
base::Result<std::vector<AccessEntry>> grant_entries(const PermissionGrant& grant) {
  auto windows = compile_sorted(grant.windows);
  if (!windows) return base::fail(std::move(windows.error()));
  auto webviews = compile_sorted(grant.webviews);
  if (!webviews) return base::fail(std::move(webviews.error()));
  std::vector<AccessEntry> entries;
  // A grant that is not local and lists no remote URLs yields no entries at all.
  if (grant.local) entries.push_back({std::nullopt, *windows, *webviews, std::nullopt});
  for (const std::string& url : grant.remote_urls) {
    auto pattern = LabelPattern::compile(url);
    if (!pattern) return base::fail(std::move(pattern.error()));
    entries.push_back({std::move(*pattern), *windows, *webviews, std::nullopt});
  }
  return entries;
}

}  // namespace

PermissionGrant front_end_grant() {
  return PermissionGrant{
      .identifier = "front-end",
      .windows = {"capture", "chat", "main", "quick"},
      .webviews = {},
      .local = true,
      .remote_urls = {},
      .permissions = {"core:default", "core:window:allow-start-dragging", "core:window:allow-toggle-maximize",
                      "clipboard-manager:allow-write-text", "clipboard-manager:allow-write-html", "updater:default"},
  };
}

std::string operation_key(std::string_view catalogue_key, std::string_view operation) {
  return fmt::format("plugin:{}|{}", catalogue_plugin(catalogue_key), operation);
}

base::Result<ResolvedPermissions> resolve_grants(const CatalogueMap& catalogues,
                                                 const std::vector<PermissionGrant>& grants) {
  ResolvedPermissions resolved;
  for (const PermissionGrant& grant : grants) {
    // Fresh for each grant, so one grant's operations are not tied to another grant's windows.
    Expansion expansion;
    for (const std::string& identifier : grant.permissions) {
      if (auto expanded = expand_identifier(catalogues, identifier, 0, expansion); !expanded) {
        return base::fail(std::move(expanded.error()));
      }
    }
    auto entries = grant_entries(grant);
    if (!entries) return base::fail(std::move(entries.error()));
    for (const std::string& key : expansion.allowed) {
      // The key is created even when the grant has no entries, leaving an empty list. When several
      // grants allow the same operation, their entries follow one another in grant order.
      auto& list = resolved.allowed[key];
      list.insert(list.end(), entries->begin(), entries->end());
    }
    for (const std::string& key : expansion.denied) {
      auto& list = resolved.denied[key];
      list.insert(list.end(), entries->begin(), entries->end());
    }
  }
  return resolved;
}

base::Result<PermissionAuthority> build_permission_authority() {
  // The catalogues are copied, and the grant is resolved against that copy, so the two parts of
  // the result agree.
  PermissionAuthority authority{.catalogues = permission_catalogues(), .resolved = {}};
  auto resolved = resolve_grants(authority.catalogues, {front_end_grant()});
  if (!resolved) return base::fail(std::move(resolved.error()));
  authority.resolved = std::move(*resolved);
  return authority;
}

}  // namespace shell
