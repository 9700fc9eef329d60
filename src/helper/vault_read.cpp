/*
 * Answers the vault's read commands: listing a folder, describing one entry, walking a tree, and
 * reading one file or many. Each command opens the root once, resolves its paths beneath that
 * handle and works on through descriptors. Listing and walking share one filter for entries, and
 * the file reads share one loop with a size bound. A folder that cannot be opened or listed counts
 * as empty, whereas a file that cannot be read is an error with a status.
 */
#include "helper/vault_read.h"
#include "base/json.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/core.h>
#include <optional>
#include <utility>
#include <vector>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "base/base64.h"
#include "platform/descriptor_calls.h"

namespace helper {

namespace fs = std::filesystem;
using helper::RpcError;
using helper::RpcResult;
using helper::rpc_fail;
using helper::VaultPath;

namespace {

// Callers ask this only about folders, so a regular file named ".git" is still reported.
bool never_descended(std::string_view name) {
  return base::ascii_iequals(name, ".git") || base::ascii_iequals(name, "node_modules");
}

// The entries of an open folder that readers report: UTF-8 names of regular
// files and folders (not links), with their metadata read without following
// links; nothing when the folder cannot be listed.
std::optional<std::vector<platform::files::FolderEntry>> readable_entries(int folder_fd) {
  auto listed = platform::files::list_open_folder(folder_fd);
  if (!listed) return std::nullopt;
  std::vector<platform::files::FolderEntry> entries;
  entries.reserve(listed->size());
  for (platform::files::FolderEntry& entry : *listed) {
    // Names end up in JSON, whose text is Unicode, so a name that is not UTF-8 could not be passed
    // on faithfully.
    if (!base::is_valid_utf8(entry.name)) continue;
    if (!S_ISREG(entry.info.st_mode) && !S_ISDIR(entry.info.st_mode)) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// Times before 1970 become 0, since a negative count would wrap to a huge unsigned value. For
// example, 1700000000 s and 123456789 ns give 1700000000123; the rest of the millisecond is cut
// off.
std::uint64_t modified_millis(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

base::Json entry_json(const struct stat& info) {
  // What st_size means for a folder depends on the file system, so folders report 0.
  std::uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
  return base::Json{{"lastModified", modified_millis(info)}, {"size", size}};
}

base::Json list_place(const platform::files::BeneathPath& folder) {
  std::vector<std::pair<std::string, std::string>> listed;
  auto fd = platform::files::open_folder(folder);
  // Without a handle there is nothing to scan, and the result is an empty array rather than an
  // error.
  auto entries = fd ? readable_entries(fd->get()) : std::nullopt;
  if (entries) {
    for (platform::files::FolderEntry& entry : *entries) {
      if (S_ISDIR(entry.info.st_mode)) {
        if (never_descended(entry.name)) continue;
        listed.emplace_back(std::move(entry.name), "directory");
      } else {
        listed.emplace_back(std::move(entry.name), "file");
      }
    }
  }
  // Pairs compare by name first and byte by byte, so "B.md" comes before "a.md" and the order does
  // not depend on the file system.
  std::stable_sort(listed.begin(), listed.end());
  base::Json out = base::Json::array();
  for (auto& [name, kind] : listed) out.push_back(base::Json{{"kind", kind}, {"name", name}});
  return out;
}

RpcResult vault_list(const fs::path& root, const VaultPath& path) {
  auto handle = helper::open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  auto folder = helper::resolve_vault_path(*handle, path);
  if (!folder) return std::unexpected(folder.error());
  return list_place(*folder);
}

// Gives null for whatever cannot be reported: a failed lookup, a link, a pipe or a device. Callers
// therefore do not learn which of these it was.
base::Json stat_place(const platform::files::BeneathPath& place) {
  auto info = platform::files::stat_at(place);
  if (!info) return base::Json(nullptr);
  if (!S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode)) return base::Json(nullptr);
  return entry_json(*info);
}

RpcResult vault_stat(const fs::path& root, const VaultPath& path) {
  auto handle = helper::open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  auto target = helper::resolve_vault_path(*handle, path);
  if (!target) return std::unexpected(target.error());
  return stat_place(*target);
}

namespace {

// Not blocking on open: a named pipe in the vault must not hold the
// connection until some writer appears.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;

// The bytes of a file opened with kReadFlags, by read_place_bytes' rules.
std::expected<std::string, RpcError> read_opened(int fd, const std::string& shown) {
  auto failure = [&](int error) {
    return rpc_fail(500, fmt::format("couldn't read {}: {}", shown, base::system_error_text(error)));
  };
  struct stat info {};
  if (platform::files::stat_fd(fd, &info) != 0) return failure(errno);
  // Opening a folder read-only succeeds, so it has to be recognised here, before the first read.
  if (S_ISDIR(info.st_mode)) return failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return rpc_fail(500, fmt::format("couldn't read {}: not a regular file", shown));
  auto too_large = [&] {
    return rpc_fail(413, fmt::format("{} is too large for Velkin Helper to read (files up to 32 MiB are served)",
                                     shown));
  };
  // Refused before memory is reserved or a byte is read. Both size checks use a strict comparison,
  // so a file of exactly kMaxReadBytes is served.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxReadBytes) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = platform::files::read_into(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so it is simply repeated.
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

}  // namespace

// A missing file is a 404 and other open failures are a 500. vault_read_many relies on that
// difference to tell an absent file from a failed read.
std::expected<std::string, RpcError> read_place_bytes(const platform::files::BeneathPath& file,
                                                      const std::string& shown) {
  auto opened = platform::files::open_at(file, kReadFlags);
  if (!opened) {
    if (opened.error() == ENOENT) return rpc_fail(404, fmt::format("no such file: {}", shown));
    return rpc_fail(500, fmt::format("couldn't read {}: {}", shown, base::system_error_text(opened.error())));
  }
  return read_opened(opened->get(), shown);
}

std::expected<std::string, RpcError> read_vault_bytes(const platform::files::RootDir& root, const VaultPath& path) {
  std::string shown = helper::join_vault_path(path);
  // The usual case, a file that is there with no link on its way, is opened
  // at once from the root's handle (the same resolution the path's check and
  // the read would each make); a path it refuses goes through that check for
  // its sentence.
  if (auto place = platform::files::BeneathPath::from_relative(root, shown); place && !place->is_root()) {
    // Once the open succeeds, the result of read_opened is final, errors included; only a failed
    // open goes on to the slower check below.
    if (auto opened = platform::files::open_at(*place, kReadFlags)) return read_opened(opened->get(), shown);
  }
  auto target = helper::resolve_vault_path(root, path);
  if (!target) return std::unexpected(target.error());
  // Reached when the path passes the check although the first open failed, for instance because
  // the file is missing. This second open supplies the status and the sentence.
  return read_place_bytes(*target, shown);
}

std::expected<std::string, RpcError> read_vault_bytes(const fs::path& root, const VaultPath& path) {
  auto handle = helper::open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  return read_vault_bytes(*handle, path);
}

// Only the exact word "base64" selects base64; another value gets text. Text passes through
// to_valid_utf8, so a caller that needs the exact bytes of a binary file must ask for base64.
RpcResult vault_read(const fs::path& root, const VaultPath& path, const std::string& encoding) {
  auto bytes = read_vault_bytes(root, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (encoding == "base64") return base::base64_encode(*bytes);
  return base::to_valid_utf8(*bytes);
}

// Appends to `out` depth first, each folder ahead of its contents, in the order the listing gave
// and unsorted. The array is shared by the whole recursion, so its size is the running total for
// the limit. A folder that cannot be listed adds nothing, while exceeding the limit ends the
// entire walk.
std::expected<void, RpcError> walk_dir(int folder_fd, const std::string& prefix, base::Json& out) {
  auto entries = readable_entries(folder_fd);
  if (!entries) return {};
  for (platform::files::FolderEntry& entry : *entries) {
    // With the prefix "a/b" the entry "c.md" becomes "a/b/c.md"; an empty prefix adds no leading
    // slash.
    std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    bool is_dir = S_ISDIR(entry.info.st_mode);
    if (is_dir && never_descended(entry.name)) continue;
    // The count before the push decides: entry number kMaxWalkEntries still passes, and the next
    // one fails. The extra entry does no harm, because walk_place drops the array on failure.
    std::size_t before = out.size();
    out.push_back(base::Json{{"kind", is_dir ? "directory" : "file"},
                             {"lastModified", modified_millis(entry.info)},
                             {"path", path},
                             {"size", is_dir ? 0 : static_cast<std::uint64_t>(entry.info.st_size)}});
    if (before >= kMaxWalkEntries) {
      return rpc_fail(413, "This folder holds too many files to be a notes vault.");
    }
    if (is_dir) {
      // Opened from this folder's handle without following a link: a folder
      // swapped for a link since it was listed is skipped, like one that
      // vanished.
      auto child = platform::files::open_child_folder(folder_fd, entry.name);
      if (!child) continue;
      // The child's handle stays open during its own walk, so one descriptor is held for each
      // level of depth.
      if (auto walked = walk_dir(child->get(), path, out); !walked) return walked;
    }
  }
  return {};
}

std::expected<void, RpcError> walk_dir(const fs::path& folder, const std::string& prefix, base::Json& out) {
  int fd = platform::files::open_path_raw(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened leaves `out` as it was and counts as success, as in the
  // recursion.
  if (fd < 0) return {};
  platform::files::UniqueFd handle(fd);
  return walk_dir(handle.get(), prefix, out);
}

RpcResult walk_place(const platform::files::BeneathPath& folder, const std::string& prefix) {
  base::Json out = base::Json::array();
  auto fd = platform::files::open_folder(folder);
  // Answers with the empty array when the folder is gone or is not a folder.
  if (!fd) return out;
  if (auto walked = walk_dir(fd->get(), prefix, out); !walked) return std::unexpected(walked.error());
  return out;
}

RpcResult vault_walk(const fs::path& root, const VaultPath& path) {
  auto handle = helper::open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  auto folder = helper::resolve_vault_path(*handle, path);
  if (!folder) return std::unexpected(folder.error());
  // The requested path is the starting prefix, so a walk of "a" reports "a/x.md", relative to the
  // vault and not to the folder.
  return walk_place(*folder, helper::join_vault_path(path));
}

// Returns the contents under "files" and, once the budget is used up, the remaining paths under
// "more", which the client can send as its next request. The budget is tested before a file is
// read, so the last file may carry the total past it, and with a budget above zero the first path
// is always attempted.
RpcResult vault_read_many(const fs::path& root, const base::Json& args) {
  const base::Json* paths = nullptr;
  if (args.is_object()) {
    if (auto it = args.find("paths"); it != args.end() && it->is_array()) paths = &*it;
  }
  if (paths == nullptr) return rpc_fail(400, "\"paths\" is required");
  // One handle serves the whole list, so every path is resolved from the same root even if the
  // folder is replaced meanwhile.
  auto handle = helper::open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  base::Json files = base::Json::object();
  base::Json more = base::Json::array();
  std::size_t total = 0;
  for (const base::Json& element : *paths) {
    if (!element.is_string()) return rpc_fail(400, "every path must be a string");
    const std::string& text = element.get_ref<const std::string&>();
    // Deferred paths are not parsed, so a malformed one is reported only when it is requested
    // again.
    if (total >= kReadManyBudget) {
      more.push_back(text);
      continue;
    }
    auto parsed = helper::parse_vault_path(text);
    if (!parsed) return rpc_fail(400, parsed.error());
    auto bytes = read_vault_bytes(*handle, *parsed);
    if (!bytes) {
      // A missing file is an ordinary answer, a null under its path. Other failures end the
      // request, and the contents gathered so far are dropped.
      if (bytes.error().status != 404) return std::unexpected(bytes.error());
      files[text] = nullptr;
      continue;
    }
    std::string content = base::to_valid_utf8(*bytes);
    // Counted after the conversion to UTF-8, because that is the text sent and its length can
    // differ from the file's.
    total += content.size();
    // Keyed by the text as the client sent it, so it can match answers to its requests: "./a.md"
    // and "a.md" give two members, while an exact repeat is read again and replaces the first.
    files[text] = std::move(content);
  }
  return base::Json{{"files", std::move(files)}, {"more", std::move(more)}};
}

}  // namespace helper
