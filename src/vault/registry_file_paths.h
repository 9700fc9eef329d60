#pragma once
// How the registry files decide that two recorded paths name the same folder:
// component by component (repeated separators, "." pieces and a trailing
// separator make no difference), after resolving links where the folder
// exists.
#include <filesystem>
#include <optional>

namespace vault {

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The canonical form of the path, or the path as written when it cannot be
// canonicalised (it does not exist, for instance).
std::filesystem::path canonical_or_as_written(const std::filesystem::path& path);

// Both sides through canonical_or_as_written, then same_components.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder that contains `path` ("." pieces and a trailing separator
// ignored); none for a root or a single relative component, whose parent
// would be empty.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace vault
