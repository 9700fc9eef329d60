#pragma once
// The user's own temporary folder, for scratch files that must not be seen or
// planted by other users: /tmp is shared on Linux, so a predictable name
// there could be taken over by someone else first.
//
// It is $XDG_RUNTIME_DIR when that names an absolute folder owned by the user
// that nobody else may enter (no group or other permission bits); otherwise a
// folder made once per process by mkdtemp(3) under $TMPDIR (when absolute) or
// /tmp, with mode 0700. Folders made beneath it should be 0700 as well.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

class UserTempDir {
 public:
  // An environment variable's value; none when unset.
  using Getenv = std::function<std::optional<std::string>(std::string_view name)>;

  // Empty: the process's environment.
  explicit UserTempDir(Getenv getenv = {});

  // The folder; the mkdtemp fallback is made on the first call and answered
  // again afterwards. Fails only when that folder cannot be made.
  base::Result<std::filesystem::path> get();

 private:
  std::optional<std::string> env(std::string_view name) const;

  Getenv getenv_;
  std::mutex mutex_;
  std::optional<std::filesystem::path> made_;
};

// The process's folder.
base::Result<std::filesystem::path> user_temp_dir();

}  // namespace platform
