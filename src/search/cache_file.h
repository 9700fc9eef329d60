#pragma once
// Files the index keeps in its folder beside the engine's own: data the
// engine can give back only slowly (every word of the index, every note's id
// and hash), saved in the form the code uses so that opening one is a
// mapping and a checksum rather than a parse.
//
// Each file names the engine revision and the database (by its UUID) it was
// made from, its layout version and a checksum of its bytes. One that names
// another revision or database, another version, or fails its checksum or
// bounds is ignored and made afresh. Files are written to a temporary sibling
// and renamed into place, so readers see the old or the new file, whole; they
// are never flushed to disk (a file a crash has damaged fails its checksum).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/mapped_file.h"

namespace search {

// Fixed-size numbers in a cache file, in the machine's own byte order (the
// files never leave the machine; the version names the layout).
namespace cache_bytes {
template <class T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class T>
T get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
}  // namespace cache_bytes

// Names of the cache files and of their temporaries start with this (the
// temporaries with a dot before it). They are not part of any commit.
inline constexpr std::string_view kCacheFilePrefix = "velkin-cache-";
bool is_cache_file_name(std::string_view name);

// Which engine state a cache file describes.
struct CacheStamp {
  std::uint64_t revision = 0;
  std::uint64_t database = 0;  // a hash of the database's UUID
  friend bool operator==(const CacheStamp&, const CacheStamp&) = default;
};

// `magic` is four bytes naming the kind of file. Errors: the system's text.
base::Status write_cache_file(const std::filesystem::path& path, std::string_view magic, std::uint32_t version,
                              const CacheStamp& stamp, std::string_view payload);

struct CacheFile {
  platform::files::MappedFile file;
  std::string_view payload;  // inside the mapping, 8-byte aligned
};
// The file's payload when its header names `magic`, `version` and `stamp`
// and its checksum holds; none otherwise.
std::optional<CacheFile> read_cache_file(const std::filesystem::path& path, std::string_view magic,
                                         std::uint32_t version, const CacheStamp& stamp);

}  // namespace search
