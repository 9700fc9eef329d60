#pragma once
// The read side of the served vault: listing, metadata, file contents, the
// recursive walk and batch reads. Readers see a plain folder tree; they skip
// symbolic links, names that are not UTF-8, anything that is neither a file
// nor a folder, and never look inside ".git" or "node_modules".
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json_fwd.h"
#include "helper/rpc_error.h"
#include "helper/vault_path.h"
#include "platform/beneath.h"

namespace helper {

// The walk stops with 413 past this many entries (files and folders).
inline constexpr std::size_t kMaxWalkEntries = 200'000;
// A batch read stops reading once this much text has been collected.
inline constexpr std::size_t kReadManyBudget = 12 * 1024 * 1024;
// The largest file served whole. Every reply is built in memory (and grows by
// a third as base64), so one request for a huge file could exhaust the
// helper; 32 MiB is above anything the helper itself accepts in a request
// (24 MiB), so every file written through it can be read back.
inline constexpr std::uint64_t kMaxReadBytes = 32 * 1024 * 1024;

// Modification time in whole milliseconds since the epoch (0 before it).
std::uint64_t modified_millis(const struct stat& info);

// {"lastModified", "size"} of a file (size 0 for a folder).
base::Json entry_json(const struct stat& info);

// The commands. Each opens the vault root once and resolves the path from
// its handle (helper/vault_path.h).
helper::RpcResult vault_list(const std::filesystem::path& root, const helper::VaultPath& path);
helper::RpcResult vault_stat(const std::filesystem::path& root, const helper::VaultPath& path);
// `encoding` "base64" answers the base64 form; anything else UTF-8 text with
// invalid sequences replaced.
helper::RpcResult vault_read(const std::filesystem::path& root, const helper::VaultPath& path,
                             const std::string& encoding);
helper::RpcResult vault_walk(const std::filesystem::path& root, const helper::VaultPath& path);
// `args` is the whole argument object (its "paths" array).
helper::RpcResult vault_read_many(const std::filesystem::path& root, const base::Json& args);

// The commands' work on a place already resolved. Every access resolves the
// place again from the root's handle, refusing a link anywhere on the way,
// so a folder swapped for a link since the resolution shows nothing: the
// listing is empty, the metadata null, the walk empty.
base::Json list_place(const platform::files::BeneathPath& folder);
base::Json stat_place(const platform::files::BeneathPath& place);
helper::RpcResult walk_place(const platform::files::BeneathPath& folder, const std::string& prefix);

// Adds the entries below the open folder to `out`, depth first, each folder
// before its content, descending through handles: each folder is opened from
// the one above it, never through a link, and held while its content is
// walked (one descriptor per level).
std::expected<void, helper::RpcError> walk_dir(int folder_fd, const std::string& prefix, base::Json& out);
// The same for a folder named by its path (trusted as a vault root is).
std::expected<void, helper::RpcError> walk_dir(const std::filesystem::path& folder, const std::string& prefix,
                                               base::Json& out);

// The bytes of a vault file: 404 "no such file: {}" when missing, 413 when
// over kMaxReadBytes, 500 "couldn't read {}: {}" otherwise (a link met on the
// way included); `shown` is the path the sentences name.
std::expected<std::string, helper::RpcError> read_place_bytes(const platform::files::BeneathPath& file,
                                                              const std::string& shown);
// The same by vault path, resolved first (400 as resolve_vault_path).
std::expected<std::string, helper::RpcError> read_vault_bytes(const platform::files::RootDir& root,
                                                              const helper::VaultPath& path);
std::expected<std::string, helper::RpcError> read_vault_bytes(const std::filesystem::path& root,
                                                              const helper::VaultPath& path);

}  // namespace helper
