#pragma once
// The content security policies of the front end's pages.
//
// Production (299 characters), eight directives joined by "; ":
//   default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline';
//   img-src 'self' <asset origins> blob: data:; font-src 'self' data:;
//   media-src 'self' <asset origins> blob: data:;
//   frame-src 'self' <asset origins>; connect-src <ipc origins>
// so scripts load only from the app's origin, inline styles apply, images,
// media and frames may also come from vault files (the asset protocol) and
// in-memory blob:/data: addresses, and a page can connect to nothing but the
// command bridge.
//
// Development (371 characters): the same, except that script-src also allows
// 'unsafe-inline' 'unsafe-eval' and connect-src also the development server
// (its WebSocket origin, then its HTTP origin), which development runs load
// the front end from.
//
// The origins are those of app_protocols.h.
#include <string>
#include <string_view>

namespace shell {

std::string production_policy();
std::string development_policy();

// The "Content-Security-Policy" header value sent with an HTML page of the
// embedded front end (asset key such as "/index.html"): the production
// policy with the asset set's script hashes (asset_set.h), in their order,
// appended to script-src. No page carries hashes of its own.
std::string page_policy(std::string_view key);

}  // namespace shell
