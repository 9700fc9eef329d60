#include "platform/user_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/sys_error.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// A folder that only this user can enter: owned by the effective user, with
// no permission bits for group or others.
bool private_folder(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

UserTempDir::UserTempDir(Getenv getenv) : getenv_(std::move(getenv)) {}

std::optional<std::string> UserTempDir::env(std::string_view name) const {
  if (getenv_) return getenv_(name);
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

base::Result<fs::path> UserTempDir::get() {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
    if (private_folder(*runtime)) return fs::path(*runtime);
  }
  std::lock_guard lock(mutex_);
  // The folder made earlier stays ours while it is still there as we made it.
  if (made_ && private_folder(*made_)) return *made_;
  fs::path base = "/tmp";
  if (auto tmp = env("TMPDIR"); tmp && !tmp->empty() && (*tmp)[0] == '/') base = *tmp;
  std::string pattern = (base / "velkin-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700 under a name nobody could guess.
  if (::mkdtemp(name.data()) == nullptr) {
    int error = errno;
    return base::fail("cannot make a private temporary folder under " + base.string() + ": " +
                      base::system_error_text(error));
  }
  made_ = fs::path(name.data());
  return *made_;
}

base::Result<fs::path> user_temp_dir() {
  static UserTempDir process;
  return process.get();
}

}  // namespace platform
