#pragma once
// The application context: the one fixed configuration the desktop receives
// at start-up — identity and version, package information, the four window
// definitions, the security settings, the build and bundle settings, the
// default window icon, the plugins' settings and the front end's permission
// tables. Every value is a literal of the program; the embedded
// front end itself is static data read through asset_set.h.
//
// Building it has no failure path in a correct build. A literal that does not
// parse (the version, the development server's URL) is a defect of the build
// itself: start-up then ends with status 101 and one line on standard error
// before any window exists (build_app_context_at_startup).
#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_identity.h"
#include "shell/app_protocols.h"
#include "shell/permission_grant.h"
#include "shell/plugin_settings.h"
#include "shell/window_definitions.h"
#include "shell/window_icon.h"

namespace shell {

// An HTTP(S) address split into its parts; `path` is "/" when absent.
struct HttpUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;  // the scheme's default when not written
  std::string path;
};

// Error: "invalid URL \"{}\": {}" with the reason.
base::Result<HttpUrl> parse_http_url(std::string_view text);

struct SecuritySettings {
  std::string policy;              // content_security.h: production_policy()
  std::string development_policy; // content_security.h: development_policy()
  // The desktop adds the script hashes to each page's policy
  // (page_policy); nothing else of the policy changes.
  bool policy_modification = true;
  bool freeze_prototype = false;
  // The asset protocol's own configuration: off, empty scope. The desktop
  // serves the protocol all the same and widens the scope at run time as
  // vaults open (asset_scope.h).
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
};

struct BuildSettings {
  HttpUrl dev_url;                        // development runs only
  std::string frontend_dist = "../dist";  // what the asset set is built from
};

struct BundleSettings {
  bool active = true;
  // In this order; the desktop's own icon is data/icons/.
  std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                 "icons/icon.ico"};
};

// The front end's calls reach the core directly, with no isolation frame.
enum class IpcPattern { Direct };

struct AppContext {
  AppIdentity identity;
  std::vector<WindowDefinition> windows;  // window_definitions()
  SecuritySettings security;
  bool macos_private_api = true;  // recorded; no effect on Linux
  bool global_api_injection = false;  // the pages use bridge.js, nothing global
  BuildSettings build;
  BundleSettings bundle;
  WindowIcon default_window_icon;
  PackageInfo package;
  IpcPattern ipc = IpcPattern::Direct;
  PluginSettings plugins;  // plugin_settings()
  // The catalogues and the front end's resolved grant, which the command
  // bridge decides every call with (command_admission.h).
  PermissionAuthority permissions;
};

// The literals the context is built from; a test may pass broken ones.
struct ContextLiterals {
  std::string_view version = kVersionText;
  std::string_view dev_server_url = kDevServerUrl;
};

// Builds the context; the parse error of the first literal that does not
// parse, or the sentence of a permission grant that does not resolve.
base::Result<AppContext> build_app_context(const ContextLiterals& literals = {});

// The desktop's start-up step: builds the context on a thread of its own
// with an 8 MiB stack and waits for it. On failure writes one line to `err`,
// "velkin: the generated context panicked during creation: <reason>", and
// answers the status to end the process with, 101 (also when the thread
// cannot be started).
std::expected<AppContext, int> build_app_context_at_startup(std::FILE* err = stderr,
                                                            const ContextLiterals& literals = {});

}  // namespace shell
