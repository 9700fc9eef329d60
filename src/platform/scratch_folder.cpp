/*
 * Makes a uniquely named folder and ties its removal to one object. An empty path marks an object
 * that owns nothing.
 */
#include "platform/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/sys_error.h"

namespace platform {
namespace fs = std::filesystem;

base::Result<ScratchFolder> ScratchFolder::make(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return base::fail(base::system_error_text(errno));
  return ScratchFolder(fs::path(name.data()));
}

// A moved-from path has no promised value, so the source is emptied explicitly; otherwise its
// destructor could delete the folder the new holder still uses.
ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // libstdc++'s remove_all removes a symbolic link itself, not its target.
  fs::remove_all(path_, ec);
}

}  // namespace platform
