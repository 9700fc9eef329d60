#pragma once
// Replacing a file so that readers (in this or another process) see either the
// old bytes or the new bytes, never a torn mixture, and so that the new bytes
// survive a crash once the call returns.
//
// The bytes go into a hidden temporary sibling in the target's own folder
// (same file system, so the final rename is atomic), named by the caller's
// prefix and 6 random letters or digits, created exclusively with mode 0600.
// The sibling is flushed to stable storage, renamed over the target, and the
// folder is flushed so the rename itself is durable. The target therefore ends
// with mode 0600 whatever it had before. On any failure the sibling is
// removed and the target is untouched.
//
// write_atomic takes no lock and marks nothing in a suppress set; a writer of
// shared files takes the target's lock file (lock_file.h) first.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace fsutil {

// Temporary-name prefixes, one per kind of file written.
inline constexpr std::string_view kWritePrefix = ".velkin-write-";
inline constexpr std::string_view kTavrinPrefix = ".velkin-tavrin-";
inline constexpr std::string_view kTavrinJsonPrefix = ".tavrin-json-";
inline constexpr std::string_view kVaultSettingsPrefix = ".velkin-vault-settings-";
inline constexpr std::string_view kVaultLocationsPrefix = ".velkin-vault-locations-";
inline constexpr std::string_view kAppSettingsPrefix = ".velkin-app-settings-";
inline constexpr std::string_view kOpenPrefix = ".velkin-open-";
inline constexpr std::string_view kSkillPrefix = ".velkin-skill-";
inline constexpr std::string_view kRegistryPrefix = ".velkin-registry-";

// Errors: "no parent dir for {}", "temp file in {}: {}", "write {}: {}",
// "sync {}: {}", "rename into {}: {}".
base::Status write_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view prefix);

// fsync(2) on an open descriptor, repeated while a signal interrupts it.
// Returns 0 or the errno of the failure.
int sync_descriptor(int fd);

enum class RenameOutcome { renamed, target_exists };

// Moves `from` to `to` only when nothing is at `to` (renameat2 with
// RENAME_NOREPLACE), so a writer that "never overwrites" cannot lose a file
// that appeared after it chose the name. A taken destination is answered with
// RenameOutcome::target_exists, so the caller can try its next free name. On a
// file system without RENAME_NOREPLACE, a non-folder is moved by link + unlink,
// which refuses an existing destination just as atomically. Any other failure
// comes back as the system's error text alone; the caller adds its context.
base::Result<RenameOutcome> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// As write_atomic, for a file that must not exist yet: the final rename
// refuses a target that appeared meanwhile (RenameOutcome::target_exists, the
// temporary file removed), so a freshly placed file never replaces another.
base::Result<RenameOutcome> write_atomic_new(const std::filesystem::path& target, std::string_view bytes,
                                             std::string_view prefix);

}  // namespace fsutil
