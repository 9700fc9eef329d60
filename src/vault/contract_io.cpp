/*
 * Reads whole files and marker texts for the contract code. A plain path is checked with stat,
 * opened, then checked again on the descriptor before any byte is read; a BeneathPath leaves the
 * type check to open_regular. Failures come back as bare text without the path, and the marker
 * parser works on text alone, touching no file.
 */
#include "vault/contract_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <system_error>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/path_ops.h"

namespace vault {

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number);
}

namespace {

// stat(2) or lstat(2) of the path, as `links` says.
std::expected<platform::files::StatFacts, platform::files::Errno> stat_path(const std::filesystem::path& path,
                                                                            Links links) {
  return links == Links::Follow ? platform::files::stat_in(AT_FDCWD, path.c_str())
                                : platform::files::stat_no_follow(path);
}

}  // namespace

base::Result<std::string> read_regular_file(const std::filesystem::path& path, Links links) {
  auto before = stat_path(path, links);
  if (!before) return base::fail(os_error_text(before.error()));
  if (S_ISDIR(before->mode)) return base::fail(os_error_text(EISDIR));
  if (!S_ISREG(before->mode)) return base::fail("not a regular file");

  // Without O_NONBLOCK, a FIFO put in place after the stat would block the open until a writer
  // appeared; with it the open returns and the check on the descriptor can refuse it.
  int flags = O_RDONLY | O_NONBLOCK;
  if (links == Links::NoFollow) flags |= O_NOFOLLOW;
  platform::files::UniqueFd fd = platform::files::open_path(path, flags);
  if (!fd) return base::fail(os_error_text(errno));
  // The entry may have been swapped between the stat and the open.
  auto opened = platform::files::stat_open(fd.get());
  if (!opened || !S_ISREG(opened->mode)) return base::fail("not a regular file");
  auto bytes = platform::files::read_descriptor(fd.get());
  if (!bytes) return base::fail(os_error_text(bytes.error()));
  return std::move(*bytes);
}

bool metadata_readable(const std::filesystem::path& path, Links links) { return stat_path(path, links).has_value(); }

base::Result<std::string> read_regular_file(const platform::files::BeneathPath& file) {
  auto fd = platform::files::open_regular(file);
  // open_regular's EINVAL stands for the wrong file type, so it gets the same sentence as the
  // overload above instead of the system's text.
  if (!fd) return base::fail(fd.error() == EINVAL ? std::string("not a regular file") : os_error_text(fd.error()));
  auto bytes = platform::files::read_descriptor(fd->get());
  if (!bytes) return base::fail(os_error_text(bytes.error()));
  return std::move(*bytes);
}

bool metadata_readable(const platform::files::BeneathPath& place) {
  return platform::files::stat_at(place).has_value();
}

std::optional<MarkerFields> parse_marker_text(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  auto doc = base::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  MarkerFields fields;
  // A wrong type does not fail the parse: {"id": 5} yields MarkerFields with both members empty,
  // while nullopt is kept for text that is no JSON object.
  if (auto it = doc->find("id"); it != doc->end() && it->is_string()) fields.id = it->get<std::string>();
  if (auto it = doc->find("contract"); it != doc->end() && it->is_string()) {
    fields.contract = it->get<std::string>();
  }
  return fields;
}

bool is_valid_marker_id(std::string_view id) {
  return id.size() >= 3 && id.starts_with("qv_");
}

}  // namespace vault
