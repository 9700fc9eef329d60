#pragma once
// The settings the configuration carries for the shell's plugins: a map from
// plugin name to a JSON value, read by each plugin as the application is
// created. Two of the five plugins (dialogs, clipboard, updater, URL-scheme
// links, global shortcuts) have an entry; the others run with their
// defaults.
//
//   "deep-link": {"desktop":{"schemes":["velkin"]}}
//       the application claims the URL scheme velkin:// on the desktop and
//       nothing else (no web domains); a link that arrives reaches the
//       start-up code as the event "deep-link://new-url". The front end
//       never calls the plugin itself (the grant gives it nothing).
//   "updater": {"active":true,"endpoints":[<manifest>],"pubkey":<key>}
//       one fixed HTTPS address of the newest release's "latest.json", the
//       same for every installation and version, and the public key every
//       downloaded update's signature is checked against before it is
//       installed: a minisign public key, the Base64 of the key file's
//       text, 152 characters. "active" is carried for its own sake; the
//       updater is in use because its plugin is registered. No other
//       updater setting is given, so its defaults apply (no relaxed
//       transport security, no extra headers).
#include <map>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace shell {

inline constexpr std::string_view kUrlScheme = "velkin";
// The event through which a velkin:// link reaches the application.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

inline constexpr std::string_view kDeepLinkPlugin = "deep-link";
inline constexpr std::string_view kUpdaterPlugin = "updater";

// Plugin name to its settings, keys in bytewise order.
using PluginSettings = std::map<std::string, base::OrderedJson>;

// The deep-link scheme above and the updater with its build settings
// (update_settings.h: the manifest address and the release-signing key).
PluginSettings plugin_settings();

}  // namespace shell
