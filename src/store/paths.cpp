#include "store/paths.h"

#include <optional>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/sys_error.h"
#include "platform/descriptor_calls.h"

namespace store {
base::Result<platform::files::BeneathPath> resolve_in_root(const std::filesystem::path& root, std::string_view rel) {
  const std::string& root_text = root.native();
  if (root_text.empty() || root_text.front() != '/') return base::fail("registered corpus root must be absolute");
  if (!platform::files::normalise_relative(rel)) {
    return base::fail(fmt::format("path must stay relative to the corpus: {}", rel));
  }
  auto handle = platform::files::RootDir::open(root);
  if (!handle) return base::fail(std::move(handle.error()));
  return resolve_in_root(*handle, rel);
}

base::Result<platform::files::BeneathPath> resolve_in_root(const platform::files::RootDir& root, std::string_view rel) {
  auto place = platform::files::BeneathPath::from_relative(root, rel);
  if (!place) return base::fail(fmt::format("path must stay relative to the corpus: {}", rel));
  // Inspect each existing component from its folder's handle, so a link is
  // refused with its own sentence; everything after the first missing one is
  // made by the caller later, through handles as well.
  const std::string& normal = place->rel();
  platform::files::UniqueFd current;
  int at = root.fd();
  std::size_t pos = 0;
  while (pos < normal.size()) {
    std::size_t slash = normal.find('/', pos);
    if (slash == std::string::npos) slash = normal.size();
    std::string name = normal.substr(pos, slash - pos);
    int fd = platform::files::open_name(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (error == ENOENT) break;
      return base::fail(fmt::format("inspect {}: {}", (root.path() / normal.substr(0, slash)).string(),
                                    base::system_error_text(error)));
    }
    current = platform::files::UniqueFd(fd);
    at = fd;
    struct stat info;
    if (platform::files::stat_fd(fd, &info) != 0) {
      return base::fail(fmt::format("inspect {}: {}", (root.path() / normal.substr(0, slash)).string(),
                                    base::system_error_text(errno)));
    }
    if (S_ISLNK(info.st_mode)) return base::fail(fmt::format("refusing symlink inside the corpus: {}", rel));
    pos = slash + 1;
  }
  return std::move(*place);
}

std::string quoted_literal(std::string_view text) {
  std::string valid = base::to_valid_utf8(text);
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < valid.size()) {
    std::size_t start = pos;
    char32_t cp = base::next_code_point(valid, pos);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (base::is_control_character(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(valid, start, pos - start);
        }
    }
  }
  out += '"';
  return out;
}

base::Status validate_folder_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.find_first_of(std::string_view("/:\0", 3)) != std::string_view::npos) {
    return base::fail(fmt::format("invalid folder name: {}", quoted_literal(name)));
  }
  return {};
}

base::Status validate_folder_rel(std::string_view rel) {
  if (!rel.empty() && rel.front() == '/') return base::fail(fmt::format("folder path must be relative: {}", rel));
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = rel.find('/', pos);
    std::string_view piece = rel.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (auto status = validate_folder_name(piece); !status) return status;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return {};
}

std::string_view folder_of_rel(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

}  // namespace store
