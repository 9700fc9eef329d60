#include "helper/vault_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/core.h>
#include <optional>

#include "base/fnv1a.h"
#include "base/sys_error.h"
#include "helper/base64.h"
#include "helper/vault_read.h"
#include "store/atomic_write.h"
#include "store/lock_file.h"

namespace helper {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRevisionChunk = 65536;

const std::string* text_member(const base::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_regular_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

base::Result<std::string> content_revision(const fs::path& target) {
  if (!is_regular_following_links(target)) return std::string("0");
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return base::fail(fmt::format("open {} for revision: {}", target.string(), base::system_error_text(errno)));
  }
  std::uint64_t hash = base::kFnv1a64Offset;
  std::string chunk(kRevisionChunk, '\0');
  while (true) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return base::fail(fmt::format("read {} for revision: {}", target.string(), base::system_error_text(error)));
    }
    if (n == 0) break;
    hash = base::fnv1a64_update(hash, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return "fnv1a64:" + base::hex16(hash);
}

std::string metadata_revision(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "0";
  return fmt::format("{}:{}", helper_vault_read::modified_millis(info), static_cast<std::uint64_t>(info.st_size));
}

base::Status compare(const std::string& expected, const std::string& current) {
  if (expected == current) return {};
  return base::fail(fmt::format("revision conflict: the file changed on disk ({})", current));
}

// Conflicts are the client's to resolve (409); anything else went wrong here.
RpcError from_writer_sentence(std::string sentence) {
  std::uint16_t status = sentence.starts_with(kConflictPrefix) ? 409 : 500;
  return RpcError{status, std::move(sentence)};
}

}  // namespace

base::Status check_revision(const fs::path& target, const base::Json& args) {
  if (const std::string* expected = text_member(args, "expectedContent")) {
    auto current = content_revision(target);
    if (!current) return base::fail(current.error());
    return compare(*expected, *current);
  }
  if (const std::string* expected = text_member(args, "expectedRevision")) {
    return compare(*expected, metadata_revision(target));
  }
  if (is_regular_following_links(target)) {
    return base::fail(
        "revision conflict: replacing or deleting a file needs expectedContent or expectedRevision");
  }
  return {};
}

base::Status write_vault_file(const fs::path& target, const base::Json& args, std::string_view content) {
  auto lock = fsutil::acquire_file_lock(target);
  if (!lock) return base::fail(lock.error());
  if (auto checked = check_revision(target, args); !checked) return checked;
  return fsutil::write_atomic(target, content, fsutil::kWritePrefix);
}

RpcResult vault_write(const fs::path& root, const base::Json& args) {
  auto path = required_str_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return rpc_fail(400, "a file needs a name");
  if (auto allowed = vault_path_policy(*path); !allowed) return std::unexpected(allowed.error());

  const std::string* text = text_member(args, "text");
  const std::string* encoded = text_member(args, "base64");
  std::string content;
  if (encoded != nullptr && text != nullptr) {
    return rpc_fail(400, "send exactly one of \"text\" or \"base64\"");
  }
  if (encoded != nullptr) {
    auto decoded = base64_decode(*encoded);
    if (!decoded) return rpc_fail(400, "\"base64\" is not valid base64");
    content = std::move(*decoded);
  } else if (text != nullptr) {
    content = *text;
  } else {
    return rpc_fail(400, "send exactly one of \"text\" or \"base64\"");
  }

  auto target = resolve_vault_path(root, *path);
  if (!target) return std::unexpected(target.error());
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return rpc_fail(409, fmt::format("a directory already holds {}", join_vault_path(*path)));
  }
  if (auto made = ensure_parent_dirs(root, *path); !made) return std::unexpected(made.error());
  if (auto written = write_vault_file(*target, args, content); !written) {
    return std::unexpected(from_writer_sentence(written.error()));
  }
  if (::stat(target->c_str(), &info) != 0) return rpc_fail(500, base::system_error_text(errno));
  return helper_vault_read::entry_json(info);
}

RpcResult vault_mkdir(const fs::path& root, const VaultPath& path) {
  if (auto allowed = vault_path_policy(path); !allowed) return std::unexpected(allowed.error());
  if (path.empty()) return base::Json(nullptr);
  if (auto made = ensure_dirs(root, path); !made) return std::unexpected(made.error());
  return base::Json(nullptr);
}

namespace {

// Whether a folder that could not be removed has anything in it.
bool folder_has_entries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

}  // namespace

RpcResult vault_remove(const fs::path& root, const VaultPath& path, const base::Json& args) {
  if (auto allowed = vault_path_policy(path); !allowed) return std::unexpected(allowed.error());
  if (path.empty()) return rpc_fail(400, "the vault itself can't be removed");
  auto target = resolve_vault_path(root, path);
  if (!target) return std::unexpected(target.error());

  bool is_file = is_regular_following_links(*target);
  if (is_file && args.is_object()) {
    if (auto it = args.find("directory"); it != args.end() && *it == true) {
      return rpc_fail(409, fmt::format("{} is a file now, not a folder", join_vault_path(path)));
    }
  }
  if (!is_file) {
    struct stat info {};
    if (::lstat(target->c_str(), &info) != 0) return base::Json(nullptr);
    if (S_ISDIR(info.st_mode)) {
      if (::rmdir(target->c_str()) == 0) return base::Json(nullptr);
      int error = errno;
      if (folder_has_entries(*target)) {
        return rpc_fail(409, fmt::format("\u201c{}\u201d isn't empty", path.back()));
      }
      return rpc_fail(500, base::system_error_text(error));
    }
    if (::unlink(target->c_str()) != 0) return rpc_fail(500, base::system_error_text(errno));
    return base::Json(nullptr);
  }

  auto lock = fsutil::acquire_file_lock(*target);
  if (!lock) return rpc_fail(500, lock.error());
  if (auto checked = check_revision(*target, args); !checked) {
    return std::unexpected(from_writer_sentence(checked.error()));
  }
  if (::unlink(target->c_str()) != 0) return rpc_fail(500, base::system_error_text(errno));
  return base::Json(nullptr);
}

}  // namespace helper
