#include "shell/plugin_settings.h"

namespace shell {

PluginSettings plugin_settings() {
  using Json = base::OrderedJson;
  PluginSettings settings;
  settings.emplace(kDeepLinkPlugin,
                   Json{{"desktop", Json{{"schemes", Json::array({std::string(kUrlScheme)})}}}});
  settings.emplace(kUpdaterPlugin, Json{{"active", true},
                                         {"endpoints", Json::array({std::string(kUpdateManifestUrl)})},
                                         {"pubkey", std::string(kUpdatePublicKey)}});
  return settings;
}

}  // namespace shell
