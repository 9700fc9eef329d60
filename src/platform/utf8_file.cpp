#include "platform/utf8_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8_scan.h"

namespace platform::files {

std::expected<std::string, std::error_code> read_utf8_text(const BeneathPath& file) {
  auto fd = open_regular(file);
  if (!fd) return std::unexpected(std::error_code(fd.error(), std::generic_category()));
  const auto not_text = std::make_error_code(std::errc::illegal_byte_sequence);
  struct stat info;
  // Room for the whole file is taken only once the first block proved to be
  // text, so a binary file never costs its size in memory.
  std::size_t size = ::fstat(fd->get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::string out;
  base::Utf8Scan scan;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    if (got == 0) break;
    std::string_view piece(buffer, static_cast<std::size_t>(got));
    if (!scan.feed(piece)) return std::unexpected(not_text);
    if (out.empty()) out.reserve(size);
    out.append(piece);
  }
  if (!scan.finish()) return std::unexpected(not_text);
  return out;
}

}  // namespace platform::files
