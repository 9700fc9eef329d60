#pragma once
// Whether a folder outside a vault holds anything, read no further than its
// first entry, so a crowded folder costs one read (folder_entries in
// path_ops.h lists all of it).
#include <filesystem>
#include <system_error>

namespace platform::files {

// True when the folder lists any entry besides "." and "..", hidden ones
// included; false, with the failure in `ec`, when it cannot be opened or its
// first entry cannot be read (a path that is not a folder among them).
bool has_entries(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace platform::files
