// The real services of one-shot runs: the provider table's program search,
// the model catalogue, the Agent Client Protocol client and the Antigravity
// server's environment under the application's data folder.
#include "agents/acp_run.h"
#include "agents/antigravity_environment.h"
#include "agents/antigravity_status.h"
#include "agents/model_discovery.h"
#include "agents/one_shot_run.h"
#include "agents/provider_table.h"

namespace agents {

OneShotServices default_one_shot_services() {
  OneShotServices services;
  services.catalogue = &agents::catalog::discovery();
  services.find_program = [](const ProviderSpec& spec) { return find_program(spec); };
  services.antigravity_environment = [](const std::filesystem::path& server) -> base::Result<LaneEnvironment> {
    auto profile = antigravity::profile_dir();
    if (!profile) return base::fail(profile.error());
    auto set = antigravity::acp_lane(server, *profile);
    if (!set) return base::fail(set.error());
    return LaneEnvironment{std::move(*set), antigravity::inherited_env_to_clear()};
  };
  services.run_acp = acp::run_acp_registered;
  return services;
}

}  // namespace agents
