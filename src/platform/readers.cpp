/*
 * Reads whole files by path. Both byte readers run through one helper and differ only in the extra
 * open flag, while the text reader builds on the one that follows links and turns a failed read
 * and invalid UTF-8 into the same empty answer.
 */
#include "platform/readers.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/unicode.h"
#include "platform/beneath.h"

namespace platform::files {

namespace {

std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& path, int extra_flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  UniqueFd file(fd);
  auto bytes = read_descriptor(file.get());
  // The read's error is an errno number just like open's, so both get the generic category and
  // callers can compare either with std::errc.
  if (!bytes) return std::unexpected(std::error_code(bytes.error(), std::generic_category()));
  return std::move(*bytes);
}

}  // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
  return read_whole(path, 0);
}

std::expected<std::string, std::error_code> read_file_bytes_no_follow(const std::filesystem::path& path) {
  return read_whole(path, O_NOFOLLOW);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace platform::files
