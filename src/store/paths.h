#pragma once
// Vault-relative paths: the guard that keeps every path a caller names inside
// the vault root, and the rules for folder names.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/beneath.h"

namespace store {

// Turns a vault-relative path into a place beneath the root (which must be
// absolute; it is opened by its path, as registered). The relative path is
// split into components the usual way ("a//b" and "a/./b" give a, b; a
// trailing "/" adds nothing); a leading "/", a leading "." component or ".."
// anywhere is refused, and so is a NUL byte anywhere. Every component that
// exists on disk is inspected, one step each from the root's handle, without
// following it: a symbolic link is refused wherever it points. Components
// after the first missing one are left for the caller to create. An empty
// path gives the root.
//
// What comes back is not a path to open later: every operation on it
// resolves the components again from the root's handle at the moment of use
// (platform/beneath.h), so a folder swapped for a link between this check and
// the use cannot lead outside the root.
// Errors: "registered corpus root must be absolute", "open {}: {}" (the root),
// "path must stay relative to the corpus: {}", "inspect {}: {}",
// "refusing symlink inside the corpus: {}".
base::Result<platform::files::BeneathPath> resolve_in_root(const std::filesystem::path& root, std::string_view rel);
base::Result<platform::files::BeneathPath> resolve_in_root(const platform::files::RootDir& root, std::string_view rel);

// Refuses an empty name, a name beginning with ".", or one containing "/",
// ":" or a NUL byte: "invalid folder name: {}" with the name as a quoted, escaped literal.
base::Status validate_folder_name(std::string_view name);

// Refuses a path beginning with "/" ("folder path must be relative: {}"), then
// validates every piece between "/" (empty pieces included, so "", "a//b" and
// "a/" are refused).
base::Status validate_folder_rel(std::string_view rel);

// The text before the last "/", or empty text when there is none.
std::string_view folder_of_rel(std::string_view rel);

// `text` as a double-quoted literal with backslash escapes for quotes,
// backslashes and control characters (invalid UTF-8 replaced first).
std::string quoted_literal(std::string_view text);

}  // namespace store
