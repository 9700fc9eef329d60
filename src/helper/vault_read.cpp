#include "helper/vault_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/core.h>
#include <memory>
#include <utility>
#include <vector>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "helper/base64.h"

namespace helper_vault_read {

namespace fs = std::filesystem;
using helper::RpcError;
using helper::RpcResult;
using helper::rpc_fail;
using helper::VaultPath;

namespace {

bool never_descended(std::string_view name) {
  return base::ascii_iequals(name, ".git") || base::ascii_iequals(name, "node_modules");
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// One entry a reader may report: a UTF-8 name, a regular file or a folder
// (not a link), with its metadata read without following links.
struct Entry {
  std::string name;
  struct stat info;
};

// The entries of a folder that readers report, in listing order; nothing when
// the folder cannot be listed. Entries that vanish before they are examined
// are skipped.
std::optional<std::vector<Entry>> readable_entries(const fs::path& folder) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  int fd = ::dirfd(dir.get());
  std::vector<Entry> entries;
  while (true) {
    errno = 0;
    dirent* item = ::readdir(dir.get());
    if (item == nullptr) break;  // the end, or a read error: what came so far
    std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    if (!base::is_valid_utf8(name)) continue;
    Entry entry{std::string(name), {}};
    if (::fstatat(fd, item->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(entry.info.st_mode) && !S_ISDIR(entry.info.st_mode)) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::uint64_t modified_millis(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

base::Json entry_json(const struct stat& info) {
  std::uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  return base::Json{{"lastModified", modified_millis(info)}, {"size", size}};
}

RpcResult vault_list(const fs::path& root, const VaultPath& path) {
  auto folder = helper::resolve_vault_path(root, path);
  if (!folder) return std::unexpected(folder.error());
  std::vector<std::pair<std::string, std::string>> listed;
  if (auto entries = readable_entries(*folder)) {
    for (Entry& entry : *entries) {
      if (S_ISDIR(entry.info.st_mode)) {
        if (never_descended(entry.name)) continue;
        listed.emplace_back(std::move(entry.name), "directory");
      } else {
        listed.emplace_back(std::move(entry.name), "file");
      }
    }
  }
  std::stable_sort(listed.begin(), listed.end());
  base::Json out = base::Json::array();
  for (auto& [name, kind] : listed) out.push_back(base::Json{{"kind", kind}, {"name", name}});
  return out;
}

RpcResult vault_stat(const fs::path& root, const VaultPath& path) {
  auto target = helper::resolve_vault_path(root, path);
  if (!target) return std::unexpected(target.error());
  struct stat info {};
  if (::lstat(target->c_str(), &info) != 0) return base::Json(nullptr);
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return base::Json(nullptr);
  return entry_json(info);
}

std::expected<std::string, RpcError> read_vault_bytes(const fs::path& root, const VaultPath& path) {
  auto target = helper::resolve_vault_path(root, path);
  if (!target) return std::unexpected(target.error());
  std::string shown = helper::join_vault_path(path);
  auto failure = [&](int error) {
    return rpc_fail(500, fmt::format("couldn't read {}: {}", shown, base::system_error_text(error)));
  };
  // Not blocking on open: a named pipe in the vault must not hold the
  // connection until some writer appears.
  int fd = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return rpc_fail(404, fmt::format("no such file: {}", shown));
    return failure(error);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (S_ISDIR(info.st_mode)) return failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return rpc_fail(500, fmt::format("couldn't read {}: not a regular file", shown));
  auto too_large = [&] {
    return rpc_fail(413, fmt::format("{} is too large for Velkin Helper to read (files up to 32 MiB are served)",
                                     shown));
  };
  if (static_cast<std::uint64_t>(info.st_size) > kMaxReadBytes) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read; the bound holds all the same.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxReadBytes) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

RpcResult vault_read(const fs::path& root, const VaultPath& path, const std::string& encoding) {
  auto bytes = read_vault_bytes(root, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (encoding == "base64") return helper::base64_encode(*bytes);
  return base::to_valid_utf8(*bytes);
}

std::expected<void, RpcError> walk_dir(const fs::path& folder, const std::string& prefix, base::Json& out) {
  auto entries = readable_entries(folder);
  if (!entries) return {};
  for (Entry& entry : *entries) {
    std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    bool is_dir = S_ISDIR(entry.info.st_mode);
    if (is_dir && never_descended(entry.name)) continue;
    std::size_t before = out.size();
    out.push_back(base::Json{{"kind", is_dir ? "directory" : "file"},
                             {"lastModified", modified_millis(entry.info)},
                             {"path", path},
                             {"size", is_dir ? 0 : static_cast<std::uint64_t>(entry.info.st_size)}});
    if (before >= kMaxWalkEntries) {
      return rpc_fail(413, "This folder holds too many files to be a notes vault.");
    }
    if (is_dir) {
      if (auto walked = walk_dir(folder / entry.name, path, out); !walked) return walked;
    }
  }
  return {};
}

RpcResult vault_walk(const fs::path& root, const VaultPath& path) {
  auto folder = helper::resolve_vault_path(root, path);
  if (!folder) return std::unexpected(folder.error());
  base::Json out = base::Json::array();
  struct stat info {};
  if (::lstat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return out;
  if (auto walked = walk_dir(*folder, helper::join_vault_path(path), out); !walked) {
    return std::unexpected(walked.error());
  }
  return out;
}

RpcResult vault_read_many(const fs::path& root, const base::Json& args) {
  const base::Json* paths = nullptr;
  if (args.is_object()) {
    if (auto it = args.find("paths"); it != args.end() && it->is_array()) paths = &*it;
  }
  if (paths == nullptr) return rpc_fail(400, "\"paths\" is required");
  base::Json files = base::Json::object();
  base::Json more = base::Json::array();
  std::size_t total = 0;
  for (const base::Json& element : *paths) {
    if (!element.is_string()) return rpc_fail(400, "every path must be a string");
    const std::string& text = element.get_ref<const std::string&>();
    if (total >= kReadManyBudget) {
      more.push_back(text);
      continue;
    }
    auto parsed = helper::parse_vault_path(text);
    if (!parsed) return rpc_fail(400, parsed.error());
    auto bytes = read_vault_bytes(root, *parsed);
    if (!bytes) {
      if (bytes.error().status != 404) return std::unexpected(bytes.error());
      files[text] = nullptr;
      continue;
    }
    std::string content = base::to_valid_utf8(*bytes);
    total += content.size();
    files[text] = std::move(content);
  }
  return base::Json{{"files", std::move(files)}, {"more", std::move(more)}};
}

}  // namespace helper_vault_read
