#pragma once
// A whole file mapped read-only into memory, for caches that are read in
// place rather than parsed. The mapping stays valid while the object lives,
// even if the file is replaced (by a rename) or removed meanwhile; a file
// truncated in place by another program could fault its readers, which is
// why the caches mapped here are only ever replaced by rename.
#include <filesystem>
#include <optional>
#include <string_view>

namespace fsutil {

class MappedFile {
 public:
  // None when the file is missing, unreadable, not a regular file or empty.
  static std::optional<MappedFile> open(const std::filesystem::path& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Page-aligned.
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(const void* data, std::size_t size) : data_(data), size_(size) {}
  const void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace fsutil
