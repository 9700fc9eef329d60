#pragma once
// The web views' two URI schemes:
//  - "velkin-app://localhost/<key>": the embedded front end (shell/asset_set.h),
//    an HTML page sent with its Content-Security-Policy header
//    (shell/content_security.h); the query is the page's own business;
//  - "asset://localhost/<percent-encoded absolute path>": a file of an opened
//    vault, read beneath a root the asset scope allows (shell/asset_scope.h),
//    off the main loop. Files are sent with a sandboxing policy, so an HTML
//    file kept in a vault never runs script in our pages' origin.
// Anything else is answered "not found".
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/asset_scope.h"

namespace desktop {

// Registers both schemes on `context` and marks them secure.
void register_uri_schemes(WebKitWebContext* context, std::shared_ptr<shell::AssetScope> scope);

}  // namespace desktop
