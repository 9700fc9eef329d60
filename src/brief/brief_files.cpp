/*
 * Turns vault-relative names into paths held beneath the opened vault root, tells what kind of
 * entry lies there, and hands a write to the platform's atomic writer once the parent folder
 * exists.
 */
#include "brief/brief_files.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "platform/atomic_write.h"

namespace brief {

std::filesystem::path orlet_home(const std::filesystem::path& root) { return root / ".velkin" / "orlet"; }

std::optional<platform::files::RootDir> open_vault(const std::filesystem::path& root) {
  auto dir = platform::files::RootDir::open(root);
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

std::optional<platform::files::BeneathPath> place(const platform::files::RootDir& root, std::string_view rel) {
  return platform::files::BeneathPath::from_relative(root, rel);
}

namespace {
// No value covers both a malformed place and a failed stat, so is_file and is_folder answer false
// for either, and their callers cannot tell a missing entry from an unreadable one.
std::optional<mode_t> mode_of(const platform::files::RootDir& root, std::string_view rel) {
  auto at = place(root, rel);
  if (!at) return std::nullopt;
  auto info = platform::files::stat_at(*at);
  if (!info) return std::nullopt;
  return info->st_mode;
}
}  // namespace

bool is_file(const platform::files::RootDir& root, std::string_view rel) {
  auto mode = mode_of(root, rel);
  return mode && S_ISREG(*mode);
}

bool is_folder(const platform::files::RootDir& root, std::string_view rel) {
  auto mode = mode_of(root, rel);
  return mode && S_ISDIR(*mode);
}

namespace files {

base::Status write_atomic(const platform::files::BeneathPath& target, std::string_view bytes) {
  // The root has no parent in which to put the temporary sibling, so it is refused before parent()
  // is asked for.
  if (target.is_root()) return base::fail(fmt::format("no parent for {}", target.absolute().string()));
  platform::files::BeneathPath folder = target.parent();
  if (auto made = platform::files::create_folders(folder); !made) {
    return base::fail(fmt::format("create {}: {}", folder.absolute().string(), base::system_error_text(made.error())));
  }
  return platform::files::write_atomic(target, bytes, platform::files::kOrletPrefix);
}

}  // namespace files

}  // namespace brief
