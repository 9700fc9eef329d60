#pragma once
// The addresses the desktop serves to its web views, and the origins the
// content security policy names for them (content_security.h).
//
// - Pages of the embedded front end: "velkin-app://localhost/<path>[?query]",
//   the application's own origin, what the policy calls 'self'
//   (asset_set.h maps such an address to its asset key).
// - Files inside opened vaults: "asset://localhost/<percent-encoded absolute
//   path>" (asset_scope.h). The policy also names the protocol's HTTP form.
// - The command bridge: its two origins, the only ones pages may connect to.
// - The development server, which development runs load the front end from.
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kAppScheme = "velkin-app";
inline constexpr std::string_view kAppUriPrefix = "velkin-app://localhost/";

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetUriPrefix = "asset://localhost/";
// The asset protocol's custom scheme and its HTTP form, in policy order.
inline constexpr std::string_view kAssetOrigins = "asset: http://asset.localhost";
// The IPC protocol's custom scheme and its HTTP form, in policy order.
inline constexpr std::string_view kIpcOrigins = "ipc: http://ipc.localhost";

inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";
// The development server's WebSocket origin, then its HTTP origin.
inline constexpr std::string_view kDevServerOrigins = "ws://localhost:1420 http://localhost:1420";

// The address a window loads for its definition's relative url:
// app_url("index.html?window=chat") is
// "velkin-app://localhost/index.html?window=chat".
std::string app_url(std::string_view relative);

}  // namespace shell
