#pragma once
// The shared state of a serving helper, created once at start-up and shared
// by the accept loop and every connection thread. Only the parts behind their
// own locks (served vault, openings, in-flight ids) change after
// construction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agents/running_children.h"
#include "helper/http_request.h"
#include "helper/in_flight.h"
#include "helper/open_vault.h"
#include "helper/rpc_commands.h"
#include "helper/served_vault.h"

namespace helper {

struct Helper {
  std::vector<std::string> allowed_origins;  // normalised
  std::string token;
  std::unique_ptr<ServedVault> served_vault;
  // The openings of served vaults under way, when they run in the
  // background; commands that need the secure notes wait for them.
  std::shared_ptr<VaultOpenings> openings;
  InFlightSet in_flight;
  // The agent children of cli_complete runs by request id, for cli_cancel.
  std::shared_ptr<agents::ProviderState> providers = std::make_shared<agents::ProviderState>();
  std::uint16_t port = 0;  // the port served, for the Host check
  helper::http::Limits limits;
  RpcCommands commands;
};

}  // namespace helper
