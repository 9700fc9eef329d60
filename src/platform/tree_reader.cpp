/*
 * Reads folder trees from the real file system: it lists a folder, gives the facts of one path,
 * and opens and reads files from an offset. Listing and facts describe a symbolic link itself,
 * while open_at follows it. Failures come back as an empty optional or a negative number. A
 * descriptor from open_at belongs to the caller until it is passed to close.
 */
#include "platform/tree_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

class RealTreeReader final : public TreeReader {
 public:
  std::optional<std::vector<TreeEntry>> list(const std::filesystem::path& folder) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<TreeEntry> entries;
    while (true) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;  // the end, or a failure that ends the listing
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The name is copied because the next readdir may overwrite the entry it points into.
      TreeEntry out{std::string(name), EntryKind::unknown};
      switch (entry->d_type) {
        case DT_DIR: out.kind = EntryKind::folder; break;
        case DT_REG: out.kind = EntryKind::regular; break;
        case DT_LNK: out.kind = EntryKind::symlink; break;
        case DT_UNKNOWN: {
          // Some file systems do not fill the type in: ask for it.
          struct stat st {};
          // Asks relative to the open folder. If this fails, for instance because the entry has
          // just been deleted, it is still listed, with its kind unknown.
          if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) out.kind = kind_of_mode(st.st_mode);
          break;
        }
        default: out.kind = EntryKind::other; break;
      }
      entries.push_back(std::move(out));
    }
    ::closedir(dir);
    return entries;
  }

  std::optional<FileFacts> facts(const std::filesystem::path& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    FileFacts facts;
    facts.kind = kind_of_mode(st.st_mode);
    facts.modified_sec = st.st_mtim.tv_sec;
    facts.modified_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    // A negative size cast directly would turn into a huge one: -1 would become 2^64 - 1.
    facts.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return facts;
  }

  int open_at(const std::filesystem::path& path, std::uint64_t offset) override {
    const std::string& text = path.native();
    // open stops at the first NUL, so "a", NUL, "b" would open the file "a".
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return -1;
    // Non-blocking: a pipe put where a log file was must not hang the scan.
    int fd;
    do {
      fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Offset 0 needs no seek, so something that cannot seek, such as a pipe, opens from the start
    // but is refused at a later offset. Seeking past the end of a regular file succeeds, and the
    // first read then gives 0.
    if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  ssize_t read(int fd, char* buffer, std::size_t size) override {
    ssize_t got;
    do {
      // Only an interrupted read is repeated. The count may be less than asked for, 0 is the end
      // of the file, and an empty pipe with a writer gives -1 at once because the descriptor is
      // non-blocking.
      got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  void close(int fd) override { ::close(fd); }
};

}  // namespace

// The reader has no fields, so one instance can serve all callers.
TreeReader& real_tree_reader() {
  static RealTreeReader reader;
  return reader;
}

}  // namespace platform
