#pragma once
// The write side of the served vault: writing a file, making folders,
// removing a file or an empty folder, and moving a file. Every change to an
// existing file happens under the file's lock file (shared with the desktop
// application's writers and other helpers) and only when the client's
// revision precondition still matches the disk.
#include <filesystem>

#include "base/error.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "helper/rpc_error.h"
#include "helper/vault_path.h"
#include "platform/beneath.h"

namespace helper {

// Checks expectedContent ("fnv1a64:…" of the whole file, or "0" for no file)
// or else expectedRevision ("<ms>:<size>", or "0"); without either, an
// existing file is a conflict. Conflicts (ErrorCode::conflict) begin
// "revision conflict"; other failures are "open {} for revision: {}" /
// "read {} for revision: {}".
// Call it while holding the target's lock. The file is opened, never through
// a link, and judged by what was opened.
[[nodiscard]] base::Outcome<void> check_revision(const platform::files::BeneathPath& target, const base::Json& args);

// Lock, precondition, atomic replacement, unlock (the store's
// replace_file_if, store/file_replace.h); the lock file and the temporary
// file are made in the target's folder as found from the root's handle. The precondition's
// conflicts keep their kind.
[[nodiscard]] base::Outcome<void> write_vault_file(const platform::files::BeneathPath& target, const base::Json& args,
                                                   std::string_view content);

// The commands; `args` is the request's whole argument object.
RpcResult vault_write(const std::filesystem::path& root, const base::Json& args);
RpcResult vault_mkdir(const std::filesystem::path& root, const VaultPath& path);
RpcResult vault_remove(const std::filesystem::path& root, const VaultPath& path, const base::Json& args);
RpcResult vault_move(const std::filesystem::path& root, const VaultPath& from, const VaultPath& to);

// vault_remove's work on a place already resolved; `path` names it in
// sentences.
RpcResult remove_vault_entry(const platform::files::BeneathPath& target, const VaultPath& path, const base::Json& args);

// Moves one file without ever replacing an existing one: an atomic
// no-replace rename, or a copy that is moved in only while the target is
// free, when the rename cannot cross volumes. A case-only move renames in
// place only when the target name is the source itself (a case-insensitive
// volume). Another entry holding the target is ErrorCode::conflict,
// "already exists: {target}". Everything happens in the handles of the two
// folders as found from the root's handle: the lock, the rename, the copy's
// temporary file, and the comparison of the two names' files.
[[nodiscard]] base::Outcome<void> move_vault_entry(const platform::files::BeneathPath& source,
                                                   const platform::files::BeneathPath& target, bool case_only,
                                                   const VaultPath& source_components);
// The same for two files named by their paths, each folder trusted as a root.
[[nodiscard]] base::Outcome<void> move_vault_entry(const std::filesystem::path& source,
                                                   const std::filesystem::path& target, bool case_only,
                                                   const VaultPath& source_components);

}  // namespace helper
