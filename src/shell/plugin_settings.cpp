/*
 * Builds the plugins' settings as JSON, the link scheme from a constant and the updater's values
 * from its build settings; the single scheme and the single endpoint are each wrapped in an array.
 */
#include "shell/plugin_settings.h"

#include "base/json.h"
#include "shell/update_settings.h"

namespace shell {

PluginSettings plugin_settings() {
  using Json = base::OrderedJson;
  const UpdaterSettings updater = build_updater_settings();
  PluginSettings settings;
  settings.emplace(kDeepLinkPlugin,
                   Json{{"desktop", Json{{"schemes", Json::array({std::string(kUrlScheme)})}}}});
  settings.emplace(kUpdaterPlugin, Json{{"active", true},
                                         {"endpoints", Json::array({updater.endpoint})},
                                         {"pubkey", updater.public_key}});
  return settings;
}

}  // namespace shell
