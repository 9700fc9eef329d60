#include "vault/contract_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/strict_json.h"
#include "base/unicode.h"

namespace tavrin {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number);
}

base::Result<std::string> read_regular_file(const std::filesystem::path& path, Links links) {
  struct stat before {};
  int rc = links == Links::Follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
  if (rc != 0) return base::fail(os_error_text(errno));
  if (S_ISDIR(before.st_mode)) return base::fail(os_error_text(EISDIR));
  if (!S_ISREG(before.st_mode)) return base::fail("not a regular file");

  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == Links::NoFollow) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return base::fail(os_error_text(errno));
  // The entry may have been swapped between the stat and the open.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return base::fail("not a regular file");
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return base::fail(os_error_text(err));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool metadata_readable(const std::filesystem::path& path, Links links) {
  struct stat info {};
  return (links == Links::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0;
}

base::Result<std::string> read_regular_file(const fsutil::BeneathPath& file) {
  auto fd = fsutil::open_regular(file);
  if (!fd) return base::fail(fd.error() == EINVAL ? std::string("not a regular file") : os_error_text(fd.error()));
  auto bytes = fsutil::read_descriptor(fd->get());
  if (!bytes) return base::fail(os_error_text(bytes.error()));
  return std::move(*bytes);
}

bool metadata_readable(const fsutil::BeneathPath& place) {
  return fsutil::stat_at(place).has_value();
}

std::optional<MarkerFields> parse_marker_text(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  auto doc = base::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  MarkerFields fields;
  if (auto it = doc->find("id"); it != doc->end() && it->is_string()) fields.id = it->get<std::string>();
  if (auto it = doc->find("contract"); it != doc->end() && it->is_string()) {
    fields.contract = it->get<std::string>();
  }
  return fields;
}

bool is_valid_marker_id(std::string_view id) {
  return id.size() >= 3 && id.starts_with("qv_");
}

}  // namespace tavrin
