#pragma once
// Placing a file under a name the store chose as free. Between choosing the
// name and the rename another program may create a file of that name; the
// rename therefore refuses a taken destination (renameat2 RENAME_NOREPLACE)
// and the next free name is chosen, so a file that appeared meanwhile is
// never replaced.
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace corpus {

// Moves `from` to the vault-relative path that `pick` gives (the first free
// one as things stand), picking again while the destination turns out taken.
// `before` runs for every candidate just before its rename (suppress marks,
// ignore-file entries); its error stops the move unchanged. A failed rename
// is answered with `rename_error(candidate, system error text)`.
base::Result<std::string> move_to_free_name(
    const std::filesystem::path& root, const std::filesystem::path& from, const std::function<std::string()>& pick,
    const std::function<base::Status(const std::string&)>& before,
    const std::function<std::string(const std::string&, const std::string&)>& rename_error);

// Writes a new file atomically at the path `pick` gives, picking again while
// the destination turns out taken. `before` and the errors as above; write
// errors are those of fsutil::write_atomic.
base::Result<std::string> write_to_free_name(const std::filesystem::path& root, std::string_view bytes,
                                             const std::function<std::string()>& pick,
                                             const std::function<base::Status(const std::string&)>& before);

}  // namespace corpus

namespace corpus {

// The first free vault-relative path for a file named `name` in `folder`
// (empty for the root): the name, then "stem-2.ext", "stem-3.ext" and so on
// ("stem-2" without an extension). A candidate is free when it cannot be
// inspected without following links.
std::string unique_file_path(const std::filesystem::path& root, std::string_view folder, std::string_view name);

}  // namespace corpus
