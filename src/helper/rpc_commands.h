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

// Whether a command relies on the served vault's secure notes being known
// (helper/open_vault.h): such a command waits while the vault is still being
// opened. Commands that only read and write files, and need nothing the
// opening learns, run at once.
enum class SecureNotes { needed, not_needed };

class RpcCommands {
 public:
  // A command outside the vault group; its name must not begin "vault_".
  void add(std::string name, CommandHandler handler, SecureNotes secure = SecureNotes::needed);
  // A command that works on the served vault; its name begins "vault_".
  // "vault_choose" and "vault_info" are the router's own and cannot be added.
  void add_vault(std::string name, VaultCommandHandler handler, SecureNotes secure = SecureNotes::needed);

  const CommandHandler* find(std::string_view name) const;
  const VaultCommandHandler* find_vault(std::string_view name) const;
  // False for a command added with SecureNotes::not_needed (and for a name
  // that is no command).
  bool needs_secure_notes(std::string_view name) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
  std::map<std::string, VaultCommandHandler, std::less<>> vault_commands_;
  std::map<std::string, SecureNotes, std::less<>> secure_;
};

// The commands this build serves beyond the router's own vault_choose and
// vault_info.
RpcCommands default_commands();

}  // namespace helper
