/*
 * Finds the running executable's path and swaps a program file for new bytes. The replacement is
 * written in full to a temporary file in the same folder and then renamed over the old name, so
 * opening that name gives either the old program or the new one, and a process running the old one
 * keeps its file.
 */
#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "base/sys_error.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"

namespace platform {

base::Result<std::filesystem::path> running_program() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::system_error_text(ec.value()));
  return program;
}

base::Status replace_program_file(const std::filesystem::path& path, std::string_view bytes) {
  auto failed = [&](int error) {
    return base::fail(fmt::format("replace {}: {}", path.string(), base::system_error_text(error)));
  };
  // A bare name such as "tool" has an empty parent path, which open would refuse.
  std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  platform::files::UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() < 0) return failed(errno);
  const std::string name = path.filename().string();
  mode_t mode = 0755;
  struct stat old {};
  if (::fstatat(folder_fd.get(), name.c_str(), &old, 0) == 0) {
    // Drops the file type and keeps the permission bits, so 0100755 gives 0755.
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failed(errno);
  }
  auto temp = platform::files::create_temp_in(folder_fd.get(), platform::files::kUpdatePrefix);
  if (!temp) return failed(temp.error());
  // The error arrives by value, so the unlink cannot overwrite it through errno.
  auto abandon = [&](int error) {
    ::unlinkat(folder_fd.get(), temp->name.c_str(), 0);
    return failed(error);
  };
  if (::fchmod(temp->fd.get(), mode) != 0) return abandon(errno);
  if (int error = platform::files::write_all(temp->fd.get(), bytes); error != 0) return abandon(error);
  // Must come before the rename, or a crash could leave the program's name on incomplete contents.
  if (int error = platform::files::sync_descriptor(temp->fd.get()); error != 0) return abandon(error);
  if (::renameat(folder_fd.get(), temp->name.c_str(), folder_fd.get(), name.c_str()) != 0) return abandon(errno);
  // The program is replaced; making the rename itself durable is best effort.
  (void)platform::files::sync_descriptor(folder_fd.get());
  return {};
}

}  // namespace platform
