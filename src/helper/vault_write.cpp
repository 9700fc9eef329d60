/*
 * Carries out file writes, folder creation and removals in a served vault, answering with JSON or
 * with a status and a sentence. A request's path passes the policy first; for writes and removals
 * the root is then opened once, and later steps work on the place resolved from its handle.
 * Regular files change only through the store's conditional calls, which receive check_revision as
 * a callback. A failed precondition travels as ErrorCode::conflict until from_writer_error turns
 * it into 409, while other writer failures become 500.
 */
#include "helper/vault_write.h"
#include "base/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/core.h>
#include <optional>
#include <utility>

#include "base/fnv1a.h"
#include "base/sys_error.h"
#include "base/base64.h"
#include "helper/vault_read.h"
#include "base/clock.h"
#include "platform/descriptor_calls.h"
#include "store/file_replace.h"

namespace helper {

namespace fs = std::filesystem;

namespace {

// Bytes hashed per read, so memory use stays the same however large the file is.
constexpr std::size_t kRevisionChunk = 65536;

// Null stands for a missing key, a non-string value and a non-object `args` alike, so a numeric
// "expectedRevision" counts as not sent. The pointer leads into `args`, which has to outlive it.
const std::string* text_member(const base::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_regular(const platform::files::BeneathPath& place) {
  auto info = platform::files::stat_at(place);
  return info && S_ISREG(info->st_mode);
}

// Hashes the whole file chunk by chunk. "0" means there is no regular file at the place; an error
// means there is one but it couldn't be opened or read.
base::Result<std::string> content_revision(const platform::files::BeneathPath& target) {
  // Opened first and judged by the descriptor, so the file hashed is the
  // file that was found; a named pipe does not block the open.
  auto opened = platform::files::open_at(target, O_RDONLY | O_NONBLOCK);
  if (!opened) {
    if (!is_regular(target)) return std::string("0");
    return base::fail(fmt::format("open {} for revision: {}", target.absolute().string(),
                                  base::system_error_text(opened.error())));
  }
  int fd = opened->get();
  struct stat info {};
  if (platform::files::stat_fd(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::string("0");
  std::uint64_t hash = base::kFnv1a64Offset;
  std::string chunk(kRevisionChunk, '\0');
  while (true) {
    ssize_t n = platform::files::read_into(fd, chunk.data(), chunk.size());
    if (n < 0) {
      // An interrupted read delivered no bytes, so trying again leaves the hash correct.
      if (errno == EINTR) continue;
      return base::fail(fmt::format("read {} for revision: {}", target.absolute().string(),
                                    base::system_error_text(errno)));
    }
    if (n == 0) break;
    // The running hash is carried from chunk to chunk, so short reads give the same revision as
    // one pass over the whole content.
    hash = base::fnv1a64_update(hash, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  return "fnv1a64:" + base::hex16(hash);
}

// Needs no read of the content: 5 bytes modified 1,500 ms after the epoch give "1500:5".
std::string metadata_revision(const platform::files::BeneathPath& target) {
  auto info = platform::files::stat_at(target);
  if (!info || !S_ISREG(info->st_mode)) return "0";
  return fmt::format("{}:{}", helper::modified_millis(*info), static_cast<std::uint64_t>(info->st_size));
}

base::Outcome<void> compare(const std::string& expected, const std::string& current) {
  if (expected == current) return {};
  return base::fail(base::ErrorCode::conflict,
                    fmt::format("revision conflict: the file changed on disk ({})", current));
}

// Conflicts are the client's to resolve (409); anything else went wrong here.
RpcError from_writer_error(base::Error error) {
  std::uint16_t status = error.code == base::ErrorCode::conflict ? 409 : 500;
  return RpcError{status, std::move(error.sentence)};
}

}  // namespace

// expectedContent wins when both are sent; expectedRevision is then not looked at. An expected "0"
// matches only while no regular file is there, which lets a client insist on creating.
base::Outcome<void> check_revision(const platform::files::BeneathPath& target, const base::Json& args) {
  if (const std::string* expected = text_member(args, "expectedContent")) {
    auto current = content_revision(target);
    if (!current) return base::fail(current.error());
    return compare(*expected, *current);
  }
  if (const std::string* expected = text_member(args, "expectedRevision")) {
    return compare(*expected, metadata_revision(target));
  }
  // Without a precondition only a place that holds no regular file passes, so a plain create works
  // but nothing is overwritten unseen.
  if (is_regular(target)) {
    return base::fail(base::ErrorCode::conflict,
                      "revision conflict: replacing or deleting a file needs expectedContent or expectedRevision");
  }
  return {};
}

// The check runs as a callback inside the store's locked operation. Checked before the call, the
// file could change between the comparison and the replacement.
base::Outcome<void> write_vault_file(const platform::files::BeneathPath& target, const base::Json& args,
                                     std::string_view content) {
  // The revision is taken from the file itself, by descriptor.
  return store::replace_file_if(
      target, content, [&] { return check_revision(target, args); }, base::real_clock());
}

// The arguments are fully checked and decoded before the root is opened, so a malformed request
// creates no folders.
RpcResult vault_write(const fs::path& root, const base::Json& args) {
  auto path = required_str_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return rpc_fail(400, "a file needs a name");
  if (auto allowed = vault_path_policy(*path); !allowed) return std::unexpected(allowed.error());

  const std::string* text = text_member(args, "text");
  const std::string* encoded = text_member(args, "base64");
  std::string content;
  // Presence is judged by pointer, not by length: an empty "text" is valid and writes an empty
  // file.
  if (encoded != nullptr && text != nullptr) {
    return rpc_fail(400, "send exactly one of \"text\" or \"base64\"");
  }
  if (encoded != nullptr) {
    auto decoded = base::base64_decode(*encoded);
    if (!decoded) return rpc_fail(400, "\"base64\" is not valid base64");
    content = std::move(*decoded);
  } else if (text != nullptr) {
    content = *text;
  } else {
    return rpc_fail(400, "send exactly one of \"text\" or \"base64\"");
  }

  auto handle = open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  auto target = resolve_vault_path(*handle, *path);
  if (!target) return std::unexpected(target.error());
  // A failed stat falls through, since a missing target is the normal case when creating.
  if (auto existing = platform::files::stat_at(*target); existing && S_ISDIR(existing->st_mode)) {
    return rpc_fail(409, fmt::format("a directory already holds {}", join_vault_path(*path)));
  }
  // The parents have to exist before the write, because the lock file and the temporary file are
  // made in the target's folder.
  if (auto made = ensure_parent_dirs(*handle, *path); !made) return std::unexpected(made.error());
  if (auto written = write_vault_file(*target, args, content); !written) {
    return std::unexpected(from_writer_error(std::move(written.error())));
  }
  // Read again after the write, so the reply describes the file now on disk; its lastModified and
  // size are the two parts of the next expectedRevision.
  auto info = platform::files::stat_at(*target);
  if (!info) return rpc_fail(500, base::system_error_text(info.error()));
  return helper::entry_json(*info);
}

RpcResult vault_mkdir(const fs::path& root, const VaultPath& path) {
  if (auto allowed = vault_path_policy(path); !allowed) return std::unexpected(allowed.error());
  // An empty path names the vault root itself, so there is nothing to create.
  if (path.empty()) return base::Json(nullptr);
  if (auto made = ensure_dirs(root, path); !made) return std::unexpected(made.error());
  return base::Json(nullptr);
}

namespace {

// Whether a folder that could not be removed has anything in it.
bool folder_has_entries(const platform::files::BeneathPath& folder) {
  // A listing that fails counts as no entries, so the caller reports the removal's own error
  // instead of claiming the folder isn't empty.
  auto entries = platform::files::list_folder(folder);
  return entries && !entries->empty();
}

}  // namespace

// Only a regular file needs a revision. A place that can't be found by stat answers null like a
// successful removal, so repeating a request does no harm.
RpcResult remove_vault_entry(const platform::files::BeneathPath& target, const VaultPath& path,
                             const base::Json& args) {
  auto info = platform::files::stat_at(target);
  bool is_file = info && S_ISREG(info->st_mode);
  if (is_file && args.is_object()) {
    // With "directory": true the client says it means a folder; a file that has taken the name
    // since is kept.
    if (auto it = args.find("directory"); it != args.end() && *it == true) {
      return rpc_fail(409, fmt::format("{} is a file now, not a folder", join_vault_path(path)));
    }
  }
  if (!is_file) {
    if (!info) return base::Json(nullptr);
    if (S_ISDIR(info->st_mode)) {
      // Removal is tried first and the folder listed only on failure, so no entry can slip in
      // between an emptiness check and the removal. The listing merely chooses between 409 and
      // 500.
      auto removed = platform::files::remove_folder(target);
      if (removed) return base::Json(nullptr);
      if (folder_has_entries(target)) {
        return rpc_fail(409, fmt::format("\u201c{}\u201d isn't empty", path.back()));
      }
      return rpc_fail(500, base::system_error_text(removed.error()));
    }
    if (auto removed = platform::files::remove_file(target); !removed) {
      return rpc_fail(500, base::system_error_text(removed.error()));
    }
    return base::Json(nullptr);
  }

  auto removed = store::remove_file_if(target, [&] { return check_revision(target, args); }, base::real_clock());
  if (!removed) return std::unexpected(from_writer_error(std::move(removed.error())));
  return base::Json(nullptr);
}

RpcResult vault_remove(const fs::path& root, const VaultPath& path, const base::Json& args) {
  if (auto allowed = vault_path_policy(path); !allowed) return std::unexpected(allowed.error());
  // This also keeps path.back() valid in remove_vault_entry, which needs at least one component.
  if (path.empty()) return rpc_fail(400, "the vault itself can't be removed");
  auto handle = open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  auto target = resolve_vault_path(*handle, path);
  if (!target) return std::unexpected(target.error());
  return remove_vault_entry(*target, path, args);
}

}  // namespace helper
