#pragma once
// The table of remote-procedure commands: command name → handler. Each
// subsystem that serves commands through the helper registers them here.
// Names that begin "vault_" are vault commands: the router hands them the
// served vault after checking the page's vaultId.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "helper/rpc_error.h"
#include "helper/served_vault.h"

namespace helper {

struct Helper;

using CommandHandler = std::function<RpcResult(Helper& helper, const base::Json& args)>;
using VaultCommandHandler =
    std::function<RpcResult(Helper& helper, const VaultConfig& vault, const base::Json& args)>;

class RpcCommands {
 public:
  // A command outside the vault group; its name must not begin "vault_".
  void add(std::string name, CommandHandler handler);
  // A command that works on the served vault; its name begins "vault_".
  // "vault_choose" and "vault_info" are the router's own and cannot be added.
  void add_vault(std::string name, VaultCommandHandler handler);

  const CommandHandler* find(std::string_view name) const;
  const VaultCommandHandler* find_vault(std::string_view name) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
  std::map<std::string, VaultCommandHandler, std::less<>> vault_commands_;
};

// The commands this build serves beyond the router's own vault_choose and
// vault_info.
RpcCommands default_commands();

}  // namespace helper
