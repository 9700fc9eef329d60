#include "platform/beneath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/sys_error.h"

namespace platform::files {
namespace {

// Whether openat2(2) answered ENOSYS (an old kernel) or was refused by a
// sandbox's filter; then every resolution walks component by component.
std::atomic<bool> g_openat2_missing{false};

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Opens the folder `name` in `at` to descend through, never through a link.
std::expected<UniqueFd, Errno> open_folder_step(int at, const std::string& name) {
  int fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return UniqueFd(fd);
  int error = errno;
  // O_PATH with O_NOFOLLOW opens a link itself; O_DIRECTORY then refuses
  // it as "not a folder". Say what it is.
  if (error == ENOTDIR) {
    struct stat info;
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) error = ELOOP;
  }
  return std::unexpected(error);
}

// Walks `rel` below `dirfd` one component at a time, each folder opened
// without following a link, and opens the last component with `flags`.
std::expected<UniqueFd, Errno> open_by_steps(int dirfd, std::string_view rel, int flags, mode_t mode) {
  UniqueFd current;
  int at = dirfd;
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = rel.find('/', pos);
    std::string name(rel.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
    if (slash == std::string_view::npos) {
      int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) return std::unexpected(errno);
      return UniqueFd(fd);
    }
    auto step = open_folder_step(at, name);
    if (!step) return std::unexpected(step.error());
    current = std::move(*step);
    at = current.get();
    pos = slash + 1;
  }
}

// Opens `rel` (normalised, not empty) below `dirfd` by `flags`, resolving
// beneath it without following any link.
std::expected<UniqueFd, Errno> open_beneath(int dirfd, std::string_view rel, int flags, mode_t mode) {
  if (!g_openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 refuses a mode that nothing is created with (open(2) ignores
    // it). O_TMPFILE shares its bits with O_DIRECTORY, so test it whole.
    how.mode = ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    std::string path(rel);
    while (true) {
      long fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      int error = errno;
      if (error == EINTR) continue;
      // EAGAIN: a concurrent rename somewhere in the system made the kernel
      // give up a race-free lookup; the step walk is just as safe.
      // ENAMETOOLONG: deeper than one path may be; the steps have no limit.
      if (error == ENOSYS || error == EPERM) {
        g_openat2_missing.store(true, std::memory_order_relaxed);
        break;
      }
      if (error == EAGAIN || error == ENAMETOOLONG || error == EXDEV) break;
      return std::unexpected(error);
    }
  }
  return open_by_steps(dirfd, rel, flags, mode);
}

// Splits a normalised relative path at its last "/".
std::pair<std::string_view, std::string_view> split_last(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

// The folder that holds `place` (which is not the root), opened.
std::expected<UniqueFd, Errno> open_parent(const BeneathPath& place) {
  return open_folder(place.parent());
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

base::Result<RootDir> RootDir::open(const std::filesystem::path& root) {
  const std::string& text = root.native();
  if (text.empty() || text.front() != '/') return base::fail("registered corpus root must be absolute");
  int fd = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::fail(fmt::format("open {}: {}", text, base::system_error_text(errno)));
  return RootDir(std::make_shared<const UniqueFd>(fd), root);
}

std::optional<BeneathPath> BeneathPath::from_relative(RootDir root, std::string_view rel) {
  auto normal = normalise_relative(rel);
  if (!normal) return std::nullopt;
  return BeneathPath(std::move(root), std::move(*normal));
}

std::filesystem::path BeneathPath::absolute() const {
  if (rel_.empty()) return root_.path();
  return root_.path() / rel_;
}

std::string_view BeneathPath::name() const { return split_last(rel_).second; }

BeneathPath BeneathPath::parent() const { return BeneathPath(root_, std::string(split_last(rel_).first)); }

std::optional<BeneathPath> BeneathPath::child(std::string_view name) const {
  if (!plain_name(name)) return std::nullopt;
  if (rel_.empty()) return BeneathPath(root_, std::string(name));
  std::string rel;
  rel.reserve(rel_.size() + 1 + name.size());
  rel.append(rel_).append("/").append(name);
  return BeneathPath(root_, std::move(rel));
}

std::expected<UniqueFd, Errno> open_folder(const BeneathPath& folder) {
  if (folder.is_root()) {
    int fd = ::openat(folder.root().fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
  }
  return open_beneath(folder.root().fd(), folder.rel(), O_RDONLY | O_DIRECTORY, 0);
}

std::expected<UniqueFd, Errno> open_at(const BeneathPath& place, int flags, mode_t mode) {
  if (place.is_root()) return open_folder(place);
  if (flags & O_CREAT) {
    // Creation happens in the parent's handle, so the new name is made where
    // the parent was found.
    auto parent = open_parent(place);
    if (!parent) return std::unexpected(parent.error());
    std::string name(place.name());
    int fd = ::openat(parent->get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
  }
  return open_beneath(place.root().fd(), place.rel(), flags, mode);
}

std::expected<struct stat, Errno> stat_at(const BeneathPath& place) {
  struct stat info;
  if (place.is_root()) {
    if (::fstat(place.root().fd(), &info) != 0) return std::unexpected(errno);
    return info;
  }
  auto parent = open_parent(place);
  if (!parent) return std::unexpected(parent.error());
  std::string name(place.name());
  if (::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return info;
}

namespace {

// The refusal for what an entry is, or 0 for a regular file.
int refusal_for(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return 0;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  return EINVAL;
}

std::error_code as_code(Errno error) { return std::error_code(error, std::generic_category()); }

}  // namespace

std::expected<UniqueFd, Errno> open_regular_at(int folder_fd, const std::string& name) {
  struct stat before;
  if (::fstatat(folder_fd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  if (int refused = refusal_for(before)) return std::unexpected(refused);
  int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  UniqueFd opened(fd);
  struct stat after;
  if (::fstat(opened.get(), &after) != 0) return std::unexpected(errno);
  if (int refused = refusal_for(after)) return std::unexpected(refused);
  return opened;
}

std::expected<UniqueFd, Errno> open_regular(const BeneathPath& file) {
  if (file.is_root()) return std::unexpected(EISDIR);
  auto folder = open_parent(file);
  if (!folder) return std::unexpected(folder.error());
  return open_regular_at(folder->get(), std::string(file.name()));
}

std::expected<std::string, Errno> read_descriptor(int fd, std::size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

std::expected<std::string, std::error_code> read_file_bytes_at(int folder_fd, const std::string& name) {
  auto fd = open_regular_at(folder_fd, name);
  if (!fd) return std::unexpected(as_code(fd.error()));
  struct stat info;
  std::size_t hint = ::fstat(fd->get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  auto bytes = read_descriptor(fd->get(), hint);
  if (!bytes) return std::unexpected(as_code(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::string, std::error_code> read_file_bytes(const BeneathPath& file) {
  if (file.is_root()) return std::unexpected(as_code(EISDIR));
  auto folder = open_parent(file);
  if (!folder) return std::unexpected(as_code(folder.error()));
  return read_file_bytes_at(folder->get(), std::string(file.name()));
}

std::expected<void, Errno> create_folders(const BeneathPath& folder) {
  int at = folder.root().fd();
  UniqueFd current;
  std::string_view rel = folder.rel();
  std::size_t pos = 0;
  while (pos < rel.size()) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string name(rel.substr(pos, slash - pos));
    pos = slash + 1;
    auto step = open_folder_step(at, name);
    if (!step && step.error() == ENOENT) {
      if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
      step = open_folder_step(at, name);
    }
    if (!step) return std::unexpected(step.error());
    current = std::move(*step);
    at = current.get();
  }
  return {};
}

std::expected<void, Errno> remove_file(const BeneathPath& file) {
  if (file.is_root()) return std::unexpected(EBUSY);
  auto parent = open_parent(file);
  if (!parent) return std::unexpected(parent.error());
  std::string name(file.name());
  if (::unlinkat(parent->get(), name.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, Errno> remove_folder(const BeneathPath& folder) {
  if (folder.is_root()) return std::unexpected(EBUSY);
  auto parent = open_parent(folder);
  if (!parent) return std::unexpected(parent.error());
  std::string name(folder.name());
  if (::unlinkat(parent->get(), name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, Errno> rename_replace(const BeneathPath& from, const BeneathPath& to) {
  if (from.is_root() || to.is_root()) return std::unexpected(EBUSY);
  auto from_parent = open_parent(from);
  if (!from_parent) return std::unexpected(from_parent.error());
  auto to_parent = open_parent(to);
  if (!to_parent) return std::unexpected(to_parent.error());
  std::string from_name(from.name());
  std::string to_name(to.name());
  if (::renameat(from_parent->get(), from_name.c_str(), to_parent->get(), to_name.c_str()) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

namespace {

// Reads every entry of an open folder but "." and "..", keeping what
// `describe(fd, item)` makes of each (an empty optional skips the entry).
// Calls `take(fd, item)` for every entry of an open folder but "." and
// "..", `fd` being the descriptor the entries are read from.
template <class Take>
Errno for_each_entry(int folder_fd, Take take) {
  // Reading consumes its own descriptor; a fresh one keeps the caller's
  // offset and handle untouched. The entries are read straight into a
  // buffer this thread keeps: a walk lists thousands of folders, and a
  // directory stream for each would cost an allocation and three more
  // system calls.
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  constexpr std::size_t kBufferSize = 32 * 1024;
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique<char[]>(kBufferSize);
  int error = 0;
  while (true) {
    const ssize_t n = ::getdents64(fd, buffer.get(), kBufferSize);
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* item = reinterpret_cast<const dirent64*>(buffer.get() + offset);
      offset += item->d_reclen;
      std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      take(fd, *item);
    }
  }
  ::close(fd);
  return error;
}

// Reads every entry of an open folder but "." and "..", keeping what
// `describe(fd, item)` makes of each (an empty optional skips the entry).
template <class Entry, class Describe>
std::expected<std::vector<Entry>, Errno> read_open_folder(int folder_fd, Describe describe) {
  std::vector<Entry> entries;
  const Errno error = for_each_entry(folder_fd, [&](int fd, const dirent64& item) {
    if (std::optional<Entry> entry = describe(fd, item)) entries.push_back(std::move(*entry));
  });
  if (error != 0) return std::unexpected(error);
  return entries;
}

// What a listing reports of an entry's type; none when it vanished.
std::optional<EntryType> entry_type(int fd, const dirent64& item) {
  switch (item.d_type) {
    case DT_DIR: return EntryType::Folder;
    case DT_REG: return EntryType::Regular;
    case DT_UNKNOWN: {
      struct stat info;
      if (::fstatat(fd, item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      return S_ISDIR(info.st_mode) ? EntryType::Folder : S_ISREG(info.st_mode) ? EntryType::Regular : EntryType::Other;
    }
    default: return EntryType::Other;
  }
}

}  // namespace

std::expected<std::vector<FolderEntry>, Errno> list_open_folder(int folder_fd) {
  return read_open_folder<FolderEntry>(folder_fd, [](int fd, const dirent64& item) -> std::optional<FolderEntry> {
    FolderEntry entry{std::string(item.d_name), {}};
    if (::fstatat(fd, item.d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return entry;
  });
}

std::expected<std::vector<TypedEntry>, Errno> list_open_folder_types(int folder_fd) {
  return read_open_folder<TypedEntry>(folder_fd, [](int fd, const dirent64& item) -> std::optional<TypedEntry> {
    std::optional<EntryType> type = entry_type(fd, item);
    if (!type) return std::nullopt;
    return TypedEntry{std::string(item.d_name), *type};
  });
}

std::expected<TypedNames, Errno> list_open_folder_typed_names(int folder_fd) {
  TypedNames out;
  const Errno error = for_each_entry(folder_fd, [&out](int fd, const dirent64& item) {
    std::optional<EntryType> type = entry_type(fd, item);
    if (!type) return;
    const std::string_view name(item.d_name);
    out.names.push_back(TypedNames::Name{static_cast<std::uint32_t>(out.text.size()),
                                         static_cast<std::uint32_t>(name.size()), *type});
    out.text.insert(out.text.end(), name.begin(), name.end());
    out.text.push_back('\0');
  });
  if (error != 0) return std::unexpected(error);
  return out;
}

std::expected<std::vector<FolderEntry>, Errno> list_folder(const BeneathPath& folder) {
  auto fd = open_folder(folder);
  if (!fd) return std::unexpected(fd.error());
  return list_open_folder(fd->get());
}

std::expected<UniqueFd, Errno> open_child_folder(int folder_fd, const std::string& name) {
  int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

}  // namespace platform::files
