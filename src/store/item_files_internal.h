#pragma once
// Steps shared by the writers of boards, stored files, images and imports.
// Not part of the store's interface.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace corpus {
class CorpusStore;
}

namespace corpus::item_files {

// The lower-cased extension of the path's file name, or none.
std::optional<std::string> lower_extension(std::string_view rel);

// "folder/name", or the bare name for the root.
std::string join_rel(std::string_view folder, std::string_view name);

// Refuses writes to an out-of-range or read-only store.
base::Status store_check(const CorpusStore& store);

// Creates the folder with its missing parents; an existing folder is fine.
std::error_code create_folder(const std::filesystem::path& folder);

// Marks the path in the store's suppress set, then replaces it atomically.
base::Status write_marked(const CorpusStore& store, const std::filesystem::path& target, std::string_view bytes);

// Moves `from` to the first free name for `name` in `folder` without ever
// replacing what is there: a name taken meanwhile moves on to the next
// counter. Marks both paths first. Answers the new path, or the system's
// error text alone.
base::Result<std::string> rename_to_free_name(const CorpusStore& store, const std::filesystem::path& from,
                                              std::string_view folder, std::string_view name);

// The file's bytes as UTF-8 text; "read {}: {}" (rel, the system's text).
base::Result<std::string> read_text(const std::filesystem::path& path, std::string_view rel);

}  // namespace corpus::item_files
