#pragma once
// Questions about the entry at a path itself, a final symbolic link taken as
// the link and never as what it names, for paths outside a vault (a place in
// a vault goes through beneath.h). Each answers as std::filesystem's
// predicate on symlink_status does: false, with the failure in `ec`, when the
// entry cannot be examined; false without an error when nothing is there.
#include <filesystem>
#include <system_error>

namespace platform::files {

// Anything at the path, a dangling link included.
bool exists_no_follow(const std::filesystem::path& path, std::error_code& ec);
// A real folder at the path; a link to a folder is not one.
bool is_folder_no_follow(const std::filesystem::path& path, std::error_code& ec);

}  // namespace platform::files
