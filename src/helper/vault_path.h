#pragma once
// The rules for the vault-relative paths that clients send: how a path text
// becomes components, and which paths writers may never touch.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "helper/rpc_error.h"

namespace helper {

using VaultPath = std::vector<std::string>;

// Splits at "/", drops empty and "." pieces; a ".." piece or a piece holding a
// backslash, colon or NUL fails with "not a path inside the vault: <text>".
base::Result<VaultPath> parse_vault_path(std::string_view text);

// The member `name` of the argument object, parsed as a vault path (400 when
// missing, not text, or not a path inside the vault).
std::expected<VaultPath, RpcError> required_str_arg(const base::Json& args, std::string_view name);

// Writers never touch ".git" (any letter case) or names ending ".lock" (403).
std::expected<void, RpcError> vault_path_policy(const VaultPath& components);

}  // namespace helper
