#include "platform/link_status.h"

namespace platform::files {

namespace fs = std::filesystem;

namespace {

// symlink_status reports a missing entry as an error as well; here it is an
// answer (false), as fs::exists(path, ec) has it.
fs::file_status own_status(const fs::path& path, std::error_code& ec) {
  fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) ec.clear();
  return status;
}

}  // namespace

bool exists_no_follow(const fs::path& path, std::error_code& ec) { return fs::exists(own_status(path, ec)); }

bool is_folder_no_follow(const fs::path& path, std::error_code& ec) {
  return fs::is_directory(own_status(path, ec));
}

}  // namespace platform::files
