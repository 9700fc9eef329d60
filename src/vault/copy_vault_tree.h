#pragma once
// Importing a copy of a vault: the source's files and folders copied into an
// empty folder that lies outside it, leaving out this application's
// bookkeeping folder `.velkin` (at any depth, file or folder) and every
// symbolic link (never followed). Everything else is copied as found, other
// hidden entries included (".obsidian", ".git", a contract marker). The
// source is only read.
//
// The copy is all or nothing for the destination:
// - the whole source tree is listed first, so a folder that cannot be read,
//   or a destination without room for every file (bytes and file slots),
//   fails before anything is written;
// - every file is created exclusively, so nothing already in the
//   destination is ever replaced (a ".DS_Store" the destination already had
//   at its top is kept, and the source's is left out);
// - a failure while copying removes every file and folder this copy made,
//   leaving the destination as it was.
//
// The copy takes no lock; the import command holds VAULT_CONFIG_LOCK around
// it. Folders are created with 0777 and files with their source permission
// bits (0777 at most), both before the umask.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_system.h"
#include "platform/free_space.h"

namespace vault {

inline constexpr std::string_view kCopyNeedsSeparateDestination =
    "Choose a separate destination outside the source vault.";
inline constexpr std::string_view kCopyNeedsEmptyDestination = "Import a copy into an empty folder.";

// "create {}: {}", "read {}: {}" and "copy {}: {}": the path and the
// system's error text for errno `error`.
std::string copy_vault_tree_create_error(const std::filesystem::path& path, int error);
std::string copy_vault_tree_read_error(const std::filesystem::path& path, int error);
std::string copy_vault_tree_copy_error(const std::filesystem::path& path, int error);

// What the copy asks of the system besides listing and reading, so a test
// can make a write fail halfway or the destination look full.
struct CopySeams {
  platform::files::FileSystem* fs = &platform::files::real_file_system();
  // The free space of the destination (an open folder); none skips the check.
  std::function<std::optional<platform::files::FreeSpace>(int folder_fd)> free_space = platform::files::free_space;
};

// Errors, in the order they are checked: "open source: {}", "open
// destination: {}" (canonicalisation), kCopyNeedsSeparateDestination (equal,
// or one inside the other after canonicalisation), the system's text when
// the destination cannot be listed, kCopyNeedsEmptyDestination (anything but
// ".DS_Store" there), "read {}: {}" (a source folder), the system's text for
// an entry whose type cannot be read, the not-enough-room sentences, then
// while copying "create {}: {}" (a destination folder) and "copy {}: {}"
// (the source file), after which the destination has been cleared again.
base::Status copy_vault_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const CopySeams& seams = {});

}  // namespace vault
