#pragma once
// The served vault's read and write commands in the command table.
#include "helper/rpc_commands.h"

namespace helper {

// vault_list, vault_stat, vault_read, vault_walk, vault_read_many,
// vault_write, vault_mkdir, vault_remove and vault_move.
void add_vault_commands(RpcCommands& commands);

}  // namespace helper
