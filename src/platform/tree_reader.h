#pragma once
// Reading a folder tree that other programs write (the agent programs'
// session logs): listing folders, file metadata without following links, and
// positioned reads of one file. One seam, so that tests can make a chosen
// folder unlistable or a chosen file unreadable, which running as any user
// (root included) cannot always arrange on a real disk.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class EntryKind { folder, regular, symlink, other, unknown };

struct TreeEntry {
  std::string name;
  // unknown: the type could not be read.
  EntryKind kind = EntryKind::unknown;
};

struct FileFacts {
  EntryKind kind = EntryKind::other;
  std::int64_t modified_sec = 0;
  std::uint32_t modified_nsec = 0;
  std::uint64_t size = 0;
};

class TreeReader {
 public:
  virtual ~TreeReader() = default;
  // The folder's entries in the system's order, "." and ".." left out; none
  // when the folder cannot be opened. Entries that fail while the listing is
  // read are left out.
  virtual std::optional<std::vector<TreeEntry>> list(const std::filesystem::path& folder) = 0;
  // lstat(2): the entry itself, never what a link points to.
  virtual std::optional<FileFacts> facts(const std::filesystem::path& path) = 0;
  // A descriptor open for reading, positioned at `offset`; -1 when the file
  // cannot be opened or positioned (a path holding a NUL byte included).
  virtual int open_at(const std::filesystem::path& path, std::uint64_t offset) = 0;
  // read(2), retried when interrupted: bytes read, 0 at the end, -1 on error.
  virtual ssize_t read(int fd, char* buffer, std::size_t size) = 0;
  virtual void close(int fd) = 0;
};

// The process's real file system.
TreeReader& real_tree_reader();

}  // namespace platform
