/*
 * Fills the command table with the vault's file commands and adapts their JSON arguments to the
 * functions that do the work. Handlers take the root from the served vault's configuration. Where
 * a handler parses a path itself, a bad one ends the command before the file function is called.
 * Commands that need only a path share one adapter, and the rest have a lambda of their own.
 */
#include "helper/vault_commands.h"
#include "base/json.h"

#include "helper/vault_path.h"
#include "helper/vault_read.h"
#include "helper/vault_write.h"

namespace helper {

namespace {

using PathCommand = RpcResult (*)(const std::filesystem::path& root, const VaultPath& path);

// A command of one required path argument.
VaultCommandHandler with_path(PathCommand run) {
  // The function pointer is captured by value, so the handler stays usable after with_path has
  // returned.
  return [run](Helper&, const VaultConfig& vault, const base::Json& args) -> RpcResult {
    auto path = required_str_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    return run(vault.root, *path);
  };
}

}  // namespace

void add_vault_commands(RpcCommands& commands) {
  // Plain file access: the same bytes whatever the opening has learnt, so
  // none of these waits for it.
  constexpr SecureNotes files = SecureNotes::not_needed;
  commands.add_vault("vault_list", with_path(helper::vault_list), files);
  commands.add_vault("vault_stat", with_path(helper::vault_stat), files);
  commands.add_vault("vault_walk", with_path(helper::vault_walk), files);
  commands.add_vault("vault_mkdir", with_path(vault_mkdir), files);
  commands.add_vault("vault_read", [](Helper&, const VaultConfig& vault, const base::Json& args) -> RpcResult {
    auto path = required_str_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    std::string encoding;
    // A missing or non-text encoding is no error. Calling find is fine here because
    // required_str_arg succeeds only on an object.
    if (auto it = args.find("encoding"); it != args.end() && it->is_string()) encoding = it->get<std::string>();
    return helper::vault_read(vault.root, *path, encoding);
  }, files);
  commands.add_vault("vault_read_many", [](Helper&, const VaultConfig& vault, const base::Json& args) {
    // The whole argument object goes on, because vault_read_many checks the list of paths itself.
    return helper::vault_read_many(vault.root, args);
  }, files);
  commands.add_vault("vault_write", [](Helper&, const VaultConfig& vault, const base::Json& args) {
    return vault_write(vault.root, args);
  }, files);
  commands.add_vault("vault_remove", [](Helper&, const VaultConfig& vault, const base::Json& args) -> RpcResult {
    auto path = required_str_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    return vault_remove(vault.root, *path, args);
  }, files);
  commands.add_vault("vault_move", [](Helper&, const VaultConfig& vault, const base::Json& args) -> RpcResult {
    // Parsed before "to", so when both are missing the error names "from".
    auto from = required_str_arg(args, "from");
    if (!from) return std::unexpected(from.error());
    auto to = required_str_arg(args, "to");
    if (!to) return std::unexpected(to.error());
    return vault_move(vault.root, *from, *to);
  }, files);
}

}  // namespace helper
