#pragma once
// Placing a file under a name the store chose as free. Between choosing the
// name and the rename another program may create a file of that name; the
// rename therefore refuses a taken destination (renameat2 RENAME_NOREPLACE)
// and the next free name is chosen, so a file that appeared meanwhile is
// never replaced.
//
// Every place is found again from the vault root's handle when it is used
// (platform/beneath.h), so a folder swapped for a link after the name was
// chosen cannot carry the file out of the vault: the rename fails instead.
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "platform/beneath.h"

namespace store {

// Moves `from` to the vault-relative path that `pick` gives (the first free
// one as things stand), picking again while the destination turns out taken.
// `before` runs for every candidate just before its rename (suppress marks,
// ignore-file entries); its error stops the move unchanged. A failed rename
// is answered with `rename_error(candidate, system error text)`.
base::Result<std::string> move_to_free_name(
    const platform::files::BeneathPath& from, const std::function<std::string()>& pick,
    const std::function<base::Status(const std::string&)>& before,
    const std::function<std::string(const std::string&, const std::string&)>& rename_error);

// Writes a new file atomically at the path `pick` gives, picking again while
// the destination turns out taken. `before` and the errors as above; write
// errors are those of platform::files::write_atomic.
base::Result<std::string> write_to_free_name(const platform::files::RootDir& root, std::string_view bytes,
                                             const std::function<std::string()>& pick,
                                             const std::function<base::Status(const std::string&)>& before);

// The same for callers that hold the root as a path (`from` an absolute
// path inside it): the root is opened and everything happens beneath it.
// A `from` that does not lie inside `root` is refused with
// "path must stay relative to the corpus: {}".
base::Result<std::string> move_to_free_name(
    const std::filesystem::path& root, const std::filesystem::path& from, const std::function<std::string()>& pick,
    const std::function<base::Status(const std::string&)>& before,
    const std::function<std::string(const std::string&, const std::string&)>& rename_error);
base::Result<std::string> write_to_free_name(const std::filesystem::path& root, std::string_view bytes,
                                             const std::function<std::string()>& pick,
                                             const std::function<base::Status(const std::string&)>& before);

// The first free vault-relative path for a file named `name` in `folder`
// (empty for the root): the name, then "stem-2.ext", "stem-3.ext" and so on
// ("stem-2" without an extension). A candidate is free when it cannot be
// inspected without following links (in a folder that cannot be reached
// without following one, every name is free: the placement then fails).
std::string unique_file_path(const platform::files::RootDir& root, std::string_view folder, std::string_view name);
std::string unique_file_path(const std::filesystem::path& root, std::string_view folder, std::string_view name);

// unique_note_path (titles.h) beneath a root already open.
std::string unique_note_path(const platform::files::RootDir& root, std::string_view folder, std::string_view name,
                             std::optional<std::string_view> own_rel = std::nullopt);

}  // namespace store
