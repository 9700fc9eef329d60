#pragma once
// File access beneath a vault root that cannot be carried outside it.
//
// A path checked first and opened later can be redirected in between: a sync
// tool or a checkout may swap a folder for a symbolic link at any moment, and
// the later open would follow it out of the vault. So nothing here hands out
// an absolute path to be opened. A `BeneathPath` names a place by the root's
// open handle and the components below it, and every operation resolves those
// components at the moment of use, from the handle, one at a time, refusing a
// symbolic link anywhere on the way (the last component included) and never
// leaving the root: openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel has it, otherwise openat(O_NOFOLLOW) per component. The operation
// then acts through the handle of the folder that holds the last component
// (openat, mkdirat, unlinkat, renameat2, fstatat), so the object checked is
// the object used. Resolution costs one step per component, whatever the depth.
//
// A refused link surfaces as ELOOP (or ENOTDIR), like any other system error;
// callers that owe a refusal sentence check with `store::resolve_in_root`
// first. The root itself is trusted: it is opened by its path, as registered.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "platform/relative_path.h"

namespace platform::files {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An errno value, for the primitives below; base::system_error_text turns it
// into the sentence's error part.
using Errno = int;

// The vault root, held open. Copies share one descriptor.
class RootDir {
 public:
  // Opens an absolute folder path. Errors: "registered corpus root must be
  // absolute", "open {}: {}".
  static base::Result<RootDir> open(const std::filesystem::path& root);

  int fd() const { return fd_->get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  RootDir(std::shared_ptr<const UniqueFd> fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  std::shared_ptr<const UniqueFd> fd_;
  std::filesystem::path path_;
};

// A place beneath a root: the root and a normalised relative path ("" for
// the root itself; otherwise components joined by "/", none empty, "." or
// "..", none holding NUL). Only `from_relative`, `store::resolve_in_root`
// and the methods below make one, so the components are always plain.
class BeneathPath {
 public:
  // The root itself.
  explicit BeneathPath(RootDir root) : root_(std::move(root)) {}

  // `rel` normalised as above; none where normalise_relative refuses it.
  static std::optional<BeneathPath> from_relative(RootDir root, std::string_view rel);

  const RootDir& root() const { return root_; }
  const std::string& rel() const { return rel_; }
  bool is_root() const { return rel_.empty(); }
  // The root's path joined with the relative path: for sentences, and for
  // handing the place to another program (which opens it by name).
  std::filesystem::path absolute() const;
  // The last component ("" for the root).
  std::string_view name() const;
  // The folder that holds this place (the root for a top-level name and for
  // the root itself).
  BeneathPath parent() const;
  // A plain name below this place; none for "", ".", "..", or a name holding
  // "/" or NUL.
  std::optional<BeneathPath> child(std::string_view name) const;

 private:
  BeneathPath(RootDir root, std::string rel) : root_(std::move(root)), rel_(std::move(rel)) {}
  RootDir root_;
  std::string rel_;
};

// Opens the folder itself (O_RDONLY | O_DIRECTORY), for listing, fsync and
// *at calls.
std::expected<UniqueFd, Errno> open_folder(const BeneathPath& folder);

// Opens a file (or anything) by `flags` (O_NOFOLLOW and O_CLOEXEC are added).
std::expected<UniqueFd, Errno> open_at(const BeneathPath& place, int flags, mode_t mode = 0);

// lstat: the last component is not followed.
std::expected<struct stat, Errno> stat_at(const BeneathPath& place);

// Reading regular files. A file in a vault is untrusted: a FIFO planted there
// must not hang the reader and a device node must not be opened at all, so
// the entry is examined (without following a link) in its folder's handle
// before it is opened, non-blocking, and the opened descriptor is examined
// again, in case the name was swapped in between. A folder is EISDIR, a link
// ELOOP, anything else that is not a regular file EINVAL.
std::expected<UniqueFd, Errno> open_regular_at(int folder_fd, const std::string& name);
std::expected<UniqueFd, Errno> open_regular(const BeneathPath& file);

// The rest of an open descriptor's bytes; `size_hint` reserves room.
std::expected<std::string, Errno> read_descriptor(int fd, std::size_t size_hint = 0);

// A regular file's complete bytes, opened as above.
std::expected<std::string, std::error_code> read_file_bytes(const BeneathPath& file);
std::expected<std::string, std::error_code> read_file_bytes_at(int folder_fd, const std::string& name);

// Creates the folder and every missing folder above it, outermost first,
// through handles: one step per component. A component that exists and is
// not a folder fails with ENOTDIR (a link with ELOOP). Races with another
// creator are fine.
std::expected<void, Errno> create_folders(const BeneathPath& folder);

// unlinkat of a non-folder / an (empty) folder.
std::expected<void, Errno> remove_file(const BeneathPath& file);
std::expected<void, Errno> remove_folder(const BeneathPath& folder);

// rename(2) between two places beneath roots, replacing whatever is at `to`.
std::expected<void, Errno> rename_replace(const BeneathPath& from, const BeneathPath& to);

// One name in a folder, as the system gave it (any bytes), with what it is,
// not following links.
struct FolderEntry {
  std::string name;
  struct stat info;
};

// The entries of a folder ("." and ".." left out), unsorted. Entries that
// vanish before they are examined are skipped.
std::expected<std::vector<FolderEntry>, Errno> list_folder(const BeneathPath& folder);
// The same for a folder already open (the descriptor stays open and usable).
std::expected<std::vector<FolderEntry>, Errno> list_open_folder(int folder_fd);

// What a listed name is, as far as a walk needs to know.
enum class EntryType : unsigned char { Folder, Regular, Other };

// A name of a folder with its type.
struct TypedEntry {
  std::string name;
  EntryType type;
};

// The entries of an open folder ("." and ".." left out), unsorted, typed by
// what the listing itself reports: no stat per entry unless the file system
// leaves the type unknown. A link is Other. Entries that vanish before they
// are examined are skipped.
std::expected<std::vector<TypedEntry>, Errno> list_open_folder_types(int folder_fd);

// The same entries with their names in one block of text, each followed by
// a NUL: a walk of thousands of folders allocates nothing per name. The
// block never moves while the object lives, even when it is moved.
struct TypedNames {
  struct Name {
    std::uint32_t at = 0;  // in `text`
    std::uint32_t size = 0;
    EntryType type = EntryType::Other;
  };
  std::vector<char> text;
  std::vector<Name> names;
  std::string_view name(const Name& entry) const { return std::string_view(text.data() + entry.at, entry.size); }
};
std::expected<TypedNames, Errno> list_open_folder_typed_names(int folder_fd);

// Opens a folder's child folder without following a link: the step of a
// walk that holds its way down as handles.
std::expected<UniqueFd, Errno> open_child_folder(int folder_fd, const std::string& name);

}  // namespace platform::files
