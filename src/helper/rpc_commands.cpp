/*
 * Keeps two handler tables, one for vault commands and one for the rest, plus a third map that
 * records which names rely on the secure notes. The name's prefix decides which add function
 * accepts it, and a wrong choice throws while the table is being built.
 */
#include "helper/rpc_commands.h"
#include "base/json.h"

#include <stdexcept>

#include "helper/agent_commands.h"
#include "helper/vault_commands.h"

namespace helper {

namespace {
constexpr std::string_view kVaultPrefix = "vault_";
}

void RpcCommands::add(std::string name, CommandHandler handler, SecureNotes secure) {
  if (name.starts_with(kVaultPrefix)) {
    throw std::logic_error("vault commands are added with add_vault: " + name);
  }
  // Stored before the name is moved from on the next line. Adding a name again replaces both its
  // flag and its handler.
  secure_[name] = secure;
  commands_[std::move(name)] = std::move(handler);
}

void RpcCommands::add_vault(std::string name, VaultCommandHandler handler, SecureNotes secure) {
  if (!name.starts_with(kVaultPrefix) || name == "vault_choose" || name == "vault_info") {
    throw std::logic_error("not a vault command the table can hold: " + name);
  }
  secure_[name] = secure;
  vault_commands_[std::move(name)] = std::move(handler);
}

bool RpcCommands::needs_secure_notes(std::string_view name) const {
  auto it = secure_.find(name);
  return it != secure_.end() && it->second == SecureNotes::needed;
}

const CommandHandler* RpcCommands::find(std::string_view name) const {
  auto it = commands_.find(name);
  // Points into the map, so it stays valid while other commands are added.
  return it == commands_.end() ? nullptr : &it->second;
}

const VaultCommandHandler* RpcCommands::find_vault(std::string_view name) const {
  auto it = vault_commands_.find(name);
  return it == vault_commands_.end() ? nullptr : &it->second;
}

RpcCommands default_commands() {
  RpcCommands commands;
  add_agent_commands(commands);
  add_vault_commands(commands);
  return commands;
}

}  // namespace helper
