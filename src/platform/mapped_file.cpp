/*
 * Presents a file's contents as bytes, either mapped read-only or held in a string. A non-null
 * `mapped_` marks a mapping that this object must unmap; otherwise the bytes are those in
 * `owned_`.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform::files {

// The source is left with a null pointer, so its destructor does not unmap the pages that now
// belong here.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owned_(std::move(other.owned_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap its own bytes.
  if (this != &other) {
    unmap();
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::move(other.owned_);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap() {
  if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
  mapped_ = nullptr;
  size_ = 0;
}

std::expected<MappedFile, Errno> MappedFile::map(const BeneathPath& file) {
  auto fd = open_regular(file);
  if (!fd) return std::unexpected(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(errno);
  MappedFile out;
  // mmap refuses a length of zero, so an empty file returns the default object.
  if (info.st_size <= 0) return out;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd->get(), 0);
  if (at == MAP_FAILED) return std::unexpected(errno);
  out.mapped_ = static_cast<const char*>(at);
  out.size_ = size;
  return out;
}

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Stays MAP_FAILED when the checks below skip the mapping, so that case and a failed mmap leave
  // by the same return. The mapping outlives the descriptor, which is closed either way.
  void* at = MAP_FAILED;
  std::size_t size = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    size = static_cast<std::size_t>(info.st_size);
    at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (at == MAP_FAILED) return std::nullopt;
  MappedFile out;
  out.mapped_ = static_cast<const char*>(at);
  out.size_ = size;
  return out;
}

MappedFile MappedFile::from_bytes(std::string bytes) {
  MappedFile out;
  out.owned_ = std::move(bytes);
  return out;
}

}  // namespace platform::files
