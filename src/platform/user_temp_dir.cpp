#include "platform/user_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "platform/app_dirs.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// What a folder must be for this user's scratch files: a folder itself (a
// link is not followed), owned by the effective user, with no permission
// bits for group or others.
bool private_folder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string not_private_temp_folder(const fs::path& folder) {
  return fmt::format(
      "the temporary folder {} is not this user's own: it must be a folder, not a link, owned by this user and "
      "closed to others — remove it, or set XDG_RUNTIME_DIR",
      folder.string());
}

UserTempDir::UserTempDir(Getenv getenv) : getenv_(std::move(getenv)) {}

std::optional<std::string> UserTempDir::env(std::string_view name) const { return read_env(getenv_, name); }

base::Result<fs::path> UserTempDir::get() {
  if (auto runtime = user_folder(UserFolder::runtime, getenv_)) {
    struct stat info {};
    if (::stat(runtime->c_str(), &info) == 0 && private_folder(info)) return *runtime;
  }
  fs::path base = "/tmp";
  if (auto tmp = env("TMPDIR"); tmp && !tmp->empty() && (*tmp)[0] == '/') base = *tmp;
  const fs::path folder = base / fmt::format("velkin-{}", ::geteuid());
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may only have taken bits away; the owner needs all three.
    ::chmod(folder.c_str(), 0700);
  } else if (errno != EEXIST) {
    int error = errno;
    return base::fail("cannot make a private temporary folder under " + base.string() + ": " +
                      base::system_error_text(error));
  }
  // The name is predictable and the temporary folder shared, so whatever is
  // there may have been put there by someone else first: it is used only
  // when it is a folder of this user's that nobody else may enter. In a
  // sticky /tmp nobody else can rename or remove it afterwards.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !private_folder(info)) return base::fail(not_private_temp_folder(folder));
  return folder;
}

base::Result<fs::path> user_temp_dir() {
  static UserTempDir process;
  return process.get();
}

}  // namespace platform
