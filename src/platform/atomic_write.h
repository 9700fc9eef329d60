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
//
// Every step of a write below that creates, writes, flushes, renames or
// removes a file goes through the `FileSystem` handed in (file_system.h), the
// real one unless a test chooses otherwise; the sweep of abandoned
// temporaries removes them directly.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/beneath.h"
#include "platform/file_system.h"

namespace platform::files {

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
inline constexpr std::string_view kUpdatePrefix = ".velkin-update-";
inline constexpr std::string_view kOrletPrefix = ".velkin-orlet-";

// Errors: "no parent dir for {}", "temp file in {}: {}", "write {}: {}",
// "sync {}: {}", "rename into {}: {}".
base::Status write_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view prefix,
                          FileSystem& fs = real_file_system());
// The same beneath a vault root: the temporary file is made, and renamed over
// the target, in the handle of the target's folder as found from the root
// ("temp file in {}: {}" when that folder cannot be reached).
base::Status write_atomic(const BeneathPath& target, std::string_view bytes, std::string_view prefix,
                          FileSystem& fs = real_file_system());

// A writer killed mid-write leaves its temporary sibling behind. Before a
// writer makes its own, the folder's temporaries of this module's naming (one
// of the prefixes above and 6 letters or digits) that are more than 30
// seconds old and whose writer is gone are removed; nothing else is. A writer
// holds an exclusive flock(2) on its temporary file for as long as it works
// on it, so "gone" is exact whatever became of its process id. A folder is
// swept at most once a minute by one process.
inline constexpr std::chrono::seconds kAbandonedTempAge{30};

// An exclusively created temporary file in an open folder, locked as above:
// its descriptor and its name. Errors are the system's.
struct TempFile {
  UniqueFd fd;
  std::string name;
};
std::expected<TempFile, Errno> create_temp_in(int folder_fd, std::string_view prefix,
                                              FileSystem& fs = real_file_system());

// Removes the abandoned temporaries of an open folder now (see above),
// whatever the once-a-minute rule says; returns how many went.
std::size_t sweep_abandoned_temporaries(int folder_fd);

// fsync(2) on an open descriptor, repeated while a signal interrupts it.
// Returns 0 or the errno of the failure.
int sync_descriptor(int fd, FileSystem& fs = real_file_system());

enum class RenameOutcome { renamed, target_exists };

// Moves `from` to `to` only when nothing is at `to` (renameat2 with
// RENAME_NOREPLACE), so a writer that "never overwrites" cannot lose a file
// that appeared after it chose the name. A taken destination is answered with
// RenameOutcome::target_exists, so the caller can try its next free name. On a
// file system without RENAME_NOREPLACE, a non-folder is moved by link + unlink,
// which refuses an existing destination just as atomically. Any other failure
// comes back as the system's error text alone; the caller adds its context.
base::Result<RenameOutcome> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to,
                                             FileSystem& fs = real_file_system());
base::Result<RenameOutcome> rename_noreplace(const BeneathPath& from, const BeneathPath& to,
                                             FileSystem& fs = real_file_system());
// The same between two open folders.
base::Result<RenameOutcome> rename_noreplace_at(int from_folder, const std::string& from_name, int to_folder,
                                                const std::string& to_name, FileSystem& fs = real_file_system());

// As write_atomic, for a file that must not exist yet: the final rename
// refuses a target that appeared meanwhile (RenameOutcome::target_exists, the
// temporary file removed), so a freshly placed file never replaces another.
base::Result<RenameOutcome> write_atomic_new(const std::filesystem::path& target, std::string_view bytes,
                                             std::string_view prefix, FileSystem& fs = real_file_system());
base::Result<RenameOutcome> write_atomic_new(const BeneathPath& target, std::string_view bytes,
                                             std::string_view prefix, FileSystem& fs = real_file_system());

}  // namespace platform::files
