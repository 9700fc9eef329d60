#pragma once
// A disposable folder of one operation: made under a name nobody could
// guess (mkdtemp, mode 0700) and removed with everything in it when the
// holder goes away, on success and failure alike.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace platform {

class ScratchFolder {
 public:
  // "<parent>/<prefix>" followed by 6 random characters. Errors: the
  // system's text.
  static base::Result<ScratchFolder> make(const std::filesystem::path& parent, std::string_view prefix);

  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Removes the folder tree; links inside it are removed, never followed.
  ~ScratchFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace platform
