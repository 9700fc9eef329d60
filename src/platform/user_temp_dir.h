#pragma once
// The user's own temporary folder, for scratch files that must not be seen or
// planted by other users: /tmp is shared on Linux, so a predictable name
// there could be taken over by someone else first.
//
// It is $XDG_RUNTIME_DIR when that names an absolute folder owned by the user
// that nobody else may enter (no group or other permission bits); otherwise
// "velkin-<uid>" under $TMPDIR (when absolute) or /tmp, one folder per user
// that every process of the user shares and none leaves behind: made with
// mode 0700 when missing, and refused when what is there is a link, is owned
// by someone else or is open to others. Folders made beneath it should be
// 0700 as well, under names of their own (several processes share it).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/environment.h"

namespace platform {

class UserTempDir {
 public:
  // An environment variable's value; none when unset.
  using Getenv = platform::Getenv;

  // Empty: the process's environment.
  explicit UserTempDir(Getenv getenv = {});

  // The folder, made when missing. Errors: "cannot make a private temporary
  // folder under {}: {}", not_private_temp_folder.
  base::Result<std::filesystem::path> get();

 private:
  std::optional<std::string> env(std::string_view name) const;

  Getenv getenv_;
};

// "the temporary folder {} is not this user's own: …" for a per-user folder
// that another user could have made or can enter.
std::string not_private_temp_folder(const std::filesystem::path& folder);

// The process's folder.
base::Result<std::filesystem::path> user_temp_dir();

}  // namespace platform
