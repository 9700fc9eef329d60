#pragma once
// The rules for the vault-relative paths that clients send: how a path text
// becomes components, which paths writers may never touch, how components
// are resolved beneath the vault root's handle, and how missing folders are
// made.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "helper/rpc_error.h"
#include "platform/beneath.h"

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

// The components joined by "/": the normalised vault-relative path that
// sentences name.
std::string join_vault_path(const VaultPath& components, std::size_t count = static_cast<std::size_t>(-1));

// The served vault's root, opened for one request; every path the request
// names is resolved from this handle. A root that cannot be opened (the
// folder went away while served) is 500 "open {root}: {error}".
std::expected<platform::files::RootDir, RpcError> open_vault_root(const std::filesystem::path& root);

// The place of the components beneath the root, by the store's rules (no
// symbolic link on the way, inspected step by step from the root's handle);
// the store's sentence is a 400. The empty list is the root. Every later
// access resolves the place again from the root's handle, so a folder
// swapped for a link after this check leads nowhere.
std::expected<platform::files::BeneathPath, RpcError> resolve_vault_path(const platform::files::RootDir& root,
                                                                const VaultPath& components);

// Creates the missing folders above the last component, outermost first, in
// one pass down through folder handles (each folder made in the handle of the
// one above it, none reached through a link). A file in the way is 409 "a
// file already holds {}"; a link in the way is 400 "refusing symlink inside
// the corpus: {}"; a failed creation is 500 "couldn't create {}: {}" unless
// the folder exists by then (someone else made it). Each names the prefix.
std::expected<void, RpcError> ensure_parent_dirs(const platform::files::RootDir& root, const VaultPath& components);
std::expected<void, RpcError> ensure_parent_dirs(const std::filesystem::path& root, const VaultPath& components);

// The same for every folder of the path, the last component included.
std::expected<void, RpcError> ensure_dirs(const platform::files::RootDir& root, const VaultPath& components);
std::expected<void, RpcError> ensure_dirs(const std::filesystem::path& root, const VaultPath& components);

}  // namespace helper
