#pragma once
// A file's bytes seen through a read-only memory mapping: a cache that is
// read in place costs only the pages a reader touches, not a copy and a
// parse of the whole file. A mapping is private and read-only, so a writer
// that replaces the file (atomic writes rename a new file over it) never
// changes the bytes a reader sees; a writer that truncates it in place could,
// which is why only files written atomically are mapped.
//
// The same object also holds bytes given in memory (`from_bytes`): what a
// process has just written is read back without mapping it again, and tests
// hand a reader any bytes they like.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/beneath.h"

namespace platform::files {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the regular file at `file` whole, opened as open_regular opens it
  // (never following a link, never a FIFO or a device). An empty file gives
  // an empty view. Errors: the system's (EISDIR, ELOOP, EINVAL as for
  // open_regular; ENOMEM, …).
  static std::expected<MappedFile, Errno> map(const BeneathPath& file);

  // Maps the file at `path` (a cache of the application's own, outside any
  // vault root's rules); none when it is missing, unreadable, not a regular
  // file or empty.
  static std::optional<MappedFile> open(const std::filesystem::path& path);

  // Bytes held in memory, behaving as a mapping of them would.
  static MappedFile from_bytes(std::string bytes);

  std::string_view bytes() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : owned_; }
  bool empty() const { return bytes().empty(); }

 private:
  void unmap();

  const char* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string owned_;
};

}  // namespace platform::files
