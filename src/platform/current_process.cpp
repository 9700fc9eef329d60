/*
 * Answers questions about the running process from getpid and from two entries under /proc/self,
 * the exe link and the cmdline bytes, read afresh on each call.
 */
#include "platform/current_process.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/sys_error.h"

namespace platform {

int current_pid() { return static_cast<int>(::getpid()); }

base::Result<std::filesystem::path> current_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::fail(base::system_error_text(error));
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = path.native();
  // For example "/opt/app (deleted)" loses its last 10 characters and becomes "/opt/app"; if
  // nothing exists there, the kernel's text is returned unchanged.
  if (text.ends_with(kDeleted)) {
    std::filesystem::path previous = text.substr(0, text.size() - kDeleted.size());
    if (std::filesystem::exists(previous, error)) return previous;
  }
  return path;
}

std::vector<std::string> current_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // Each argument ends in a NUL, so the bytes "a\0\0b\0" give "a", an empty argument and "b".
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace platform
