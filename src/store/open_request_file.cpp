// The open request file: written whole, taken by a private rename.
#include "store/open_request_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/random.h"
#include "base/strict_json.h"
#include "base/sys_error.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "store/paths.h"

namespace store {
namespace {

std::string error_text(const std::error_code& ec) { return base::system_error_text(ec.value()); }

std::string errno_text(int error) { return base::system_error_text(error); }

base::Result<OpenRequest> parse_request(std::string_view text) {
  auto value = base::parse_strict(text);
  if (!value) return base::fail(value.error());
  if (!value->is_object()) return base::fail("expected an object with string members `id` and `kind`");
  OpenRequest request;
  for (auto [name, target] : {std::pair{"id", &request.id}, std::pair{"kind", &request.kind}}) {
    auto member = value->find(name);
    if (member == value->end()) return base::fail(fmt::format("missing field `{}`", name));
    if (!member->is_string()) return base::fail(fmt::format("invalid type for `{}`, expected a string", name));
    *target = member->get<std::string>();
  }
  return request;
}

// Back into the slot, unless a newer request took it meanwhile. Both names
// are in the one folder held open.
void restore_taken(int folder_fd, const std::string& taken, const std::string& slot) {
  auto moved = platform::files::rename_noreplace_at(folder_fd, taken, folder_fd, slot);
  if (!moved || *moved == platform::files::RenameOutcome::target_exists)
    platform::files::unlink_name(folder_fd, taken.c_str(), 0);
}

}  // namespace

base::Status write_open_request_file(const std::filesystem::path& root, const OpenRequest& request) {
  auto path = resolve_in_root(root, kOpenRequestRel);
  if (!path) return base::fail(path.error());
  if (auto made = platform::files::create_folders(path->parent()); !made) return base::fail(errno_text(made.error()));
  std::string text = base::Json{{"id", request.id}, {"kind", request.kind}}.dump();
  return platform::files::write_atomic(*path, text, platform::files::kOpenPrefix);
}

base::Result<std::optional<OpenRequest>> take_open_request_file(const std::filesystem::path& root) {
  auto slot = resolve_in_root(root, kOpenRequestRel);
  if (!slot) return base::fail(fmt::format("read open request: {}", slot.error()));
  // The .velkin folder is found once from the root's handle and held: the
  // rename, the read, the removal and any restore all happen in it, so a
  // folder swapped for a link meanwhile is never acted in.
  auto folder = platform::files::open_folder(slot->parent());
  if (!folder) {
    if (folder.error() == ENOENT) return std::nullopt;
    return base::fail(fmt::format("read open request: {}", errno_text(folder.error())));
  }
  const int fd = folder->get();
  const std::string slot_name(slot->name());
  const std::string taken = ".velkin-open-taking-" + base::random_alnum(12);
  if (platform::files::rename_name(fd, slot_name.c_str(), fd, taken.c_str()) != 0) {
    int error = errno;
    if (error == ENOENT) return std::nullopt;
    return base::fail(fmt::format("read open request: {}", errno_text(error)));
  }
  auto bytes = platform::files::read_file_bytes_at(fd, taken);
  if (!bytes) {
    restore_taken(fd, taken, slot_name);
    return base::fail(fmt::format("read open request: {}", error_text(bytes.error())));
  }
  auto request = parse_request(*bytes);
  if (!request) {
    restore_taken(fd, taken, slot_name);
    return base::fail(fmt::format("invalid open request: {}", request.error()));
  }
  if (platform::files::unlink_name(fd, taken.c_str(), 0) != 0) {
    int error = errno;
    restore_taken(fd, taken, slot_name);
    return base::fail(fmt::format("consume open request: {}", errno_text(error)));
  }
  return std::optional<OpenRequest>(std::move(*request));
}

}  // namespace store
