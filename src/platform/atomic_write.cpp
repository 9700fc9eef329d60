/*
 * Writes files by filling a locked temporary sibling, flushing it and renaming it onto the target.
 * The path and BeneathPath entry points differ only in how they open the target's folder; both
 * then run the same steps in write_in_folder, relative to that open descriptor. The temporary's
 * flock lasts until its descriptor closes, and the sweep of abandoned temporaries relies on it to
 * tell a working writer from a dead one. The sweep runs before a write makes its own temporary,
 * limited by a process-wide record of folders. Moves that must not overwrite share
 * rename_noreplace_at, which falls back to a hard link where the file system lacks such a rename.
 */
#include "platform/atomic_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/random.h"
#include "base/sys_error.h"

namespace platform::files {
namespace {

// Every random name drawn before giving up on a folder crowded with siblings.
constexpr int kMaxTempNames = 65536;
// Used both to make names and to recognise them; were the two to differ, leftovers would no longer
// be found.
constexpr std::size_t kRandomChars = 6;
constexpr std::chrono::seconds kSweepInterval{60};
// Bounds the memory of the sweep record, which is emptied when full.
constexpr std::size_t kMaxSweptFolders = 4096;

// A prefix missing here means its leftovers are never swept. The count must match the entries: an
// unfilled slot would be an empty prefix, and then any file name of six letters or digits would
// pass for a temporary.
constexpr std::array<std::string_view, 11> kTempPrefixes = {
    kWritePrefix,       kTavrinPrefix, kTavrinJsonPrefix, kVaultSettingsPrefix, kVaultLocationsPrefix,
    kAppSettingsPrefix, kOpenPrefix,   kSkillPrefix,      kRegistryPrefix,      kUpdatePrefix, kOrletPrefix,
};

// The folder that will hold the temporary sibling, or none for a target that
// names no file (empty, or only the root).
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& target) {
  // Trailing slashes are dropped first, since parent_path of "a/b/" is "a/b" and not "a". So
  // "/etc/" gives "/", "notes.txt" gives ".", and "//" shrinks to "/" and gives none.
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text == "/") return std::nullopt;
  std::filesystem::path trimmed(text);
  std::filesystem::path parent = trimmed.parent_path();
  if (parent.empty()) return std::filesystem::path(".");
  return parent;
}

// Tests ASCII ranges directly, so the locale has no say in which names match.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a name is one this module gives its temporary files.
bool is_temp_name(std::string_view name) {
  for (std::string_view prefix : kTempPrefixes) {
    // The exact length is asked for as well as the prefix: ".velkin-write-" has 14 characters, so
    // only names of 20 can match it. ".velkin-write-a1B2c3" does, ".velkin-write-a1B2c3.txt" does
    // not.
    if (name.size() != prefix.size() + kRandomChars || !name.starts_with(prefix)) continue;
    std::string_view tail = name.substr(prefix.size());
    bool random = true;
    for (char c : tail) random = random && is_alnum(c);
    if (random) return true;
  }
  return false;
}

// Whether this process should sweep the folder now: once a minute at most.
bool due_for_sweep(int folder_fd) {
  struct stat info;
  // A folder that cannot be examined is not swept; the write itself goes on.
  if (::fstat(folder_fd, &info) != 0) return false;
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, std::chrono::steady_clock::time_point> swept;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  // Device and inode identify the folder, so different paths to it share one entry.
  auto key = std::make_pair(info.st_dev, info.st_ino);
  auto it = swept.find(key);
  if (it != swept.end() && now - it->second < kSweepInterval) return false;
  // Forgetting everything costs at most an early extra sweep of some folders.
  if (swept.size() >= kMaxSweptFolders) swept.clear();
  // Noted before the sweep starts, so another thread writing to the same folder meanwhile does not
  // start a second one.
  swept[key] = now;
  return true;
}

// The steps of an atomic write in an open folder; `replace` chooses between
// renaming over the target and refusing a target that exists.
// The temporary file's descriptor, closed through the file system it was
// made with.
class HeldTemp {
 public:
  // Takes the descriptor out of its UniqueFd, which would close it directly and not through `fs`;
  // from here on this object alone closes it.
  HeldTemp(FileSystem& fs, TempFile temp) : fs_(fs), fd_(temp.fd.release()), name_(std::move(temp.name)) {}
  HeldTemp(const HeldTemp&) = delete;
  HeldTemp& operator=(const HeldTemp&) = delete;
  // Closing also releases the flock, so this object must outlive every step that works on the
  // temporary.
  ~HeldTemp() { (void)fs_.close(fd_); }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  FileSystem& fs_;
  int fd_;
  std::string name_;
};

// `folder` is where the work happens; the two shown paths serve only the error texts. A taken
// target is an outcome and not an error, and can arise only when `replace` is false.
base::Result<RenameOutcome> write_in_folder(int folder, const std::filesystem::path& shown_folder,
                                            const std::string& name, const std::filesystem::path& shown_target,
                                            std::string_view bytes, std::string_view prefix, bool replace,
                                            FileSystem& fs) {
  // Runs before the new temporary exists, and clears names that a dead writer left behind.
  if (due_for_sweep(folder)) sweep_abandoned_temporaries(folder);
  auto created = create_temp_in(folder, prefix, fs);
  if (!created) {
    return base::fail(
        fmt::format("temp file in {}: {}", shown_folder.string(), base::system_error_text(created.error())));
  }
  HeldTemp temp(fs, std::move(*created));
  // Common exit for failures once the temporary exists: removes it by name, then passes the
  // sentence on. A failed removal is ignored so that the first error is the one reported.
  auto abandon = [&](std::string sentence) {
    (void)fs.unlink(folder, temp.name().c_str());
    return base::fail(std::move(sentence));
  };
  if (int error = write_all(temp.fd(), bytes, fs); error != 0) {
    return abandon(fmt::format("write {}: {}", shown_target.string(), base::system_error_text(error)));
  }
  // Must come before the rename; otherwise a crash could leave the target's name on a file whose
  // bytes never reached the disk.
  if (int error = sync_descriptor(temp.fd(), fs); error != 0) {
    return abandon(fmt::format("sync {}: {}", shown_target.string(), base::system_error_text(error)));
  }
  if (replace) {
    // Both names are relative to the same open folder, so the rename stays in it even if the
    // folder itself is moved meanwhile.
    if (int error = fs.rename(folder, temp.name().c_str(), folder, name.c_str()); error != 0) {
      return abandon(fmt::format("rename into {}: {}", shown_target.string(), base::system_error_text(error)));
    }
  } else {
    auto placed = rename_noreplace_at(folder, temp.name(), folder, name, fs);
    if (!placed) return abandon(fmt::format("rename into {}: {}", shown_target.string(), placed.error()));
    if (*placed == RenameOutcome::target_exists) {
      (void)fs.unlink(folder, temp.name().c_str());
      return RenameOutcome::target_exists;
    }
  }
  // Durability of the rename is best effort: the replace itself has happened.
  (void)sync_descriptor(folder, fs);
  return RenameOutcome::renamed;
}

// Opens the parent by its path, following links in it as usual, and leaves the rest to
// write_in_folder.
base::Result<RenameOutcome> write_by_path(const std::filesystem::path& target, std::string_view bytes,
                                          std::string_view prefix, bool replace, FileSystem& fs) {
  auto parent = parent_folder(target);
  if (!parent) return base::fail(fmt::format("no parent dir for {}", target.string()));
  // Opened for reading and not with O_PATH, because the folder is later listed and flushed through
  // this descriptor.
  int fd = ::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    int error = errno;
    return base::fail(fmt::format("temp file in {}: {}", parent->string(), base::system_error_text(error)));
  }
  UniqueFd folder(fd);
  // Without this, "a/b/" would yield an empty file name.
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string name = std::filesystem::path(text).filename().string();
  return write_in_folder(folder.get(), *parent, name, target, bytes, prefix, replace, fs);
}

// Finds the folder from the root's handle and not by its absolute path, which appears only in
// messages.
base::Result<RenameOutcome> write_beneath(const BeneathPath& target, std::string_view bytes, std::string_view prefix,
                                          bool replace, FileSystem& fs) {
  if (target.is_root()) return base::fail(fmt::format("no parent dir for {}", target.absolute().string()));
  BeneathPath parent = target.parent();
  auto folder = open_folder(parent);
  if (!folder) {
    return base::fail(
        fmt::format("temp file in {}: {}", parent.absolute().string(), base::system_error_text(folder.error())));
  }
  return write_in_folder(folder->get(), parent.absolute(), std::string(target.name()), target.absolute(), bytes,
                         prefix, replace, fs);
}

}  // namespace

// The file system hands back the error number as its result, so errno is not consulted here.
int sync_descriptor(int fd, FileSystem& fs) {
  while (true) {
    int error = fs.fsync(fd);
    if (error != EINTR) return error;
  }
}

// Tries random names until an exclusive create succeeds. Only EEXIST leads to another try; other
// errors end the search at once. After kMaxTempNames taken names the caller receives EEXIST.
std::expected<TempFile, Errno> create_temp_in(int folder_fd, std::string_view prefix, FileSystem& fs) {
  int error = 0;
  for (int attempt = 0; attempt < kMaxTempNames; ++attempt) {
    std::string name = std::string(prefix) + base::random_alnum(kRandomChars);
    // Exclusive creation is what makes the name this writer's own: an existing file or link of
    // that name counts as taken.
    auto created = fs.create_exclusive(folder_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!created) {
      error = created.error();
      if (error == EEXIST) continue;
      break;
    }
    int fd = *created;
    // Held until the descriptor closes: the sign that a writer still works
    // on this file, which a sweep of abandoned temporaries respects.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // The umask may only have narrowed 0600; make the mode exactly what the
    // target is promised to end with.
    (void)::fchmod(fd, 0600);
    return TempFile{UniqueFd(fd), std::move(name)};
  }
  return std::unexpected(error);
}

// Does its best and reports no errors: an entry that cannot be opened, locked or checked is passed
// over, and a folder that cannot be listed counts as nothing removed.
std::size_t sweep_abandoned_temporaries(int folder_fd) {
  auto entries = list_open_folder(folder_fd);
  if (!entries) return 0;
  auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  for (const FolderEntry& entry : *entries) {
    // Type and name are checked first, so other files are never opened or locked.
    if (!S_ISREG(entry.info.st_mode) || !is_temp_name(entry.name)) continue;
    // Joins seconds and nanoseconds and converts them to the clock's own unit, so that the age can
    // be subtracted directly.
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(entry.info.st_mtim.tv_sec) + std::chrono::nanoseconds(entry.info.st_mtim.tv_nsec)));
    // A time in the future gives no usable age, so the file stays. So does one exactly 30 seconds
    // old; one of 31 seconds goes on to the lock test.
    if (modified > now || now - modified <= kAbandonedTempAge) continue;
    // The entry may have changed since the listing: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from stalling the open.
    int fd = ::openat(folder_fd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    UniqueFd file(fd);
    // A writer at work holds the lock; a killed one released it with its
    // descriptors.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    struct stat opened;
    struct stat named;
    // Remove only the file that was judged, not one renamed into its place.
    if (::fstat(fd, &opened) != 0 ||
        ::fstatat(folder_fd, entry.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      continue;
    }
    // Done while the lock is still held, as `file` closes only at the end of this round.
    if (::unlinkat(folder_fd, entry.name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

base::Status write_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view prefix,
                          FileSystem& fs) {
  // With `replace` set the only successful outcome is `renamed`, so it carries no news and is
  // dropped.
  auto written = write_by_path(target, bytes, prefix, true, fs);
  if (!written) return base::fail(std::move(written.error()));
  return {};
}

base::Status write_atomic(const BeneathPath& target, std::string_view bytes, std::string_view prefix,
                          FileSystem& fs) {
  auto written = write_beneath(target, bytes, prefix, true, fs);
  if (!written) return base::fail(std::move(written.error()));
  return {};
}

base::Result<RenameOutcome> write_atomic_new(const std::filesystem::path& target, std::string_view bytes,
                                             std::string_view prefix, FileSystem& fs) {
  return write_by_path(target, bytes, prefix, false, fs);
}

// Here the outcome is passed on, since the caller must learn whether the name was already taken.
base::Result<RenameOutcome> write_atomic_new(const BeneathPath& target, std::string_view bytes,
                                             std::string_view prefix, FileSystem& fs) {
  return write_beneath(target, bytes, prefix, false, fs);
}

base::Result<RenameOutcome> rename_noreplace_at(int from_folder, const std::string& from_name, int to_folder,
                                                const std::string& to_name, FileSystem& fs) {
  int error = fs.rename_noreplace(from_folder, from_name.c_str(), to_folder, to_name.c_str());
  if (error == 0) return RenameOutcome::renamed;
  if (error == EEXIST) return RenameOutcome::target_exists;
  // Only these two errors mean the operation is unsupported, so only they lead to the link
  // fallback. EINVAL can also have other causes, such as moving a folder into itself, and the
  // folder check below then returns that original error.
  if (error != EINVAL && error != ENOSYS) return base::fail(base::system_error_text(error));

  // The file system cannot rename without replacing. A hard link refuses an
  // existing destination atomically; it cannot move folders.
  struct stat info;
  if (::fstatat(from_folder, from_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::fail(base::system_error_text(errno));
  }
  if (S_ISDIR(info.st_mode)) return base::fail(base::system_error_text(error));
  // For a moment both names refer to the same file; the move is complete only once the old name is
  // removed. If that fails, the new name is taken away again, so the file stays where it was.
  if (int link_error = fs.link(from_folder, from_name.c_str(), to_folder, to_name.c_str()); link_error != 0) {
    if (link_error == EEXIST) return RenameOutcome::target_exists;
    return base::fail(base::system_error_text(link_error));
  }
  if (int unlink_error = fs.unlink(from_folder, from_name.c_str()); unlink_error != 0) {
    (void)fs.unlink(to_folder, to_name.c_str());
    return base::fail(base::system_error_text(unlink_error));
  }
  return RenameOutcome::renamed;
}

base::Result<RenameOutcome> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to,
                                             FileSystem& fs) {
  // AT_FDCWD makes relative paths count from the working folder; absolute ones ignore it.
  return rename_noreplace_at(AT_FDCWD, from.string(), AT_FDCWD, to.string(), fs);
}

base::Result<RenameOutcome> rename_noreplace(const BeneathPath& from, const BeneathPath& to, FileSystem& fs) {
  // A root has no parent folder to rename it in, so it is refused as busy.
  if (from.is_root() || to.is_root()) return base::fail(base::system_error_text(EBUSY));
  auto from_folder = open_folder(from.parent());
  if (!from_folder) return base::fail(base::system_error_text(from_folder.error()));
  auto to_folder = open_folder(to.parent());
  if (!to_folder) return base::fail(base::system_error_text(to_folder.error()));
  return rename_noreplace_at(from_folder->get(), std::string(from.name()), to_folder->get(), std::string(to.name()),
                             fs);
}

}  // namespace platform::files
