/*
 * Writes and checks single cache files: a fixed 40-byte header followed by the caller's payload.
 * Writing builds the header, puts both parts into a dot-named temporary in the target's folder and
 * renames it over the target. Reading maps the file, compares the header fields, then the
 * checksum, and gives up with no result at the first mismatch. Both directions rely on the same
 * header offsets and checksum, so a layout change must be made on both sides.
 */
#include "search/cache_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fnv1a.h"
#include "base/random.h"
#include "platform/file_system.h"

namespace search {

namespace {

// magic, version, revision, database, payload size, checksum.
constexpr std::size_t kHeader = 4 + 4 + 8 + 8 + 8 + 8;
// The checksum is the header's last eight bytes, so it covers the 32 before it and the payload,
// but not itself.
constexpr std::size_t kChecked = kHeader - 8;

using cache_bytes::get;
using cache_bytes::put;

// A multiply-xor hash over eight-byte words in four independent lanes, so
// the multiplications overlap: checking a file costs a small part of
// reading it. Damage, not tampering, is what it must catch.
std::uint64_t lanes_hash(std::string_view bytes) {
  std::uint64_t lane[4] = {base::kFnv1a64Offset, base::kFnv1a64Offset ^ 1, base::kFnv1a64Offset ^ 2,
                           base::kFnv1a64Offset ^ 3};
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 32; at += 32, left -= 32) {
    for (int k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ get<std::uint64_t>(at + 8 * k)) * base::kFnv1a64Prime;
      lane[k] ^= lane[k] >> 29;
    }
  }
  // The 0 to 31 bytes left over go into lane 0: a 70-byte input takes two rounds and leaves 6.
  std::uint64_t hash = base::fnv1a64_update(lane[0], std::string_view(at, left));
  for (int k = 1; k < 4; ++k) hash = (hash ^ lane[k]) * base::kFnv1a64Prime;
  return hash ^ (hash >> 31) ^ bytes.size();
}

std::uint64_t checksum(std::string_view header, std::string_view payload) {
  // Multiplying one side keeps equal header and payload hashes from cancelling to zero.
  return lanes_hash(header) ^ (lanes_hash(payload) * base::kFnv1a64Prime);
}

}  // namespace

bool is_cache_file_name(std::string_view name) {
  if (name.starts_with('.')) name.remove_prefix(1);
  return name.starts_with(kCacheFilePrefix);
}

base::Status write_cache_file(const std::filesystem::path& path, std::string_view magic, std::uint32_t version,
                              const CacheStamp& stamp, std::string_view payload) {
  std::string header;
  header.reserve(kHeader);
  header.append(magic.substr(0, 4));
  header.resize(4, ' ');
  put(header, version);
  put(header, stamp.revision);
  put(header, stamp.database);
  put(header, static_cast<std::uint64_t>(payload.size()));
  // The checksum is worked out before put appends it, so it sees the same 32 bytes that
  // read_cache_file passes in.
  put(header, checksum(header, payload));

  std::string name = ".";
  name += kCacheFilePrefix;
  name += "tmp-";
  name += base::random_alnum(10);
  const std::filesystem::path temp = path.parent_path() / name;
  platform::files::FileSystem& files = platform::files::real_file_system();
  const auto fd = files.create_exclusive(AT_FDCWD, temp.c_str(), O_WRONLY | O_CLOEXEC, 0644);
  if (!fd) return base::fail(std::strerror(fd.error()));
  int err = 0;
  for (std::string_view part : {std::string_view(header), payload}) {
    if (err == 0) err = platform::files::write_all(*fd, part, files);
  }
  // Closed even after a failed write; the first error is the one kept.
  if (const int closed = files.close(*fd); closed != 0 && err == 0) err = closed;
  if (err == 0) err = files.rename(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str());
  if (err != 0) {
    files.unlink(AT_FDCWD, temp.c_str());
    return base::fail(std::strerror(err));
  }
  return {};
}

std::optional<CacheFile> read_cache_file(const std::filesystem::path& path, std::string_view magic,
                                         std::uint32_t version, const CacheStamp& stamp) {
  auto mapped = platform::files::MappedFile::open(path);
  if (!mapped) return std::nullopt;
  const std::string_view bytes = mapped->bytes();
  // The length test comes first: the reads at fixed offsets and the subtraction below need at
  // least 40 bytes.
  if (bytes.size() < kHeader || bytes.substr(0, 4) != magic.substr(0, 4)) return std::nullopt;
  const char* at = bytes.data();
  if (get<std::uint32_t>(at + 4) != version || get<std::uint64_t>(at + 8) != stamp.revision ||
      get<std::uint64_t>(at + 16) != stamp.database || get<std::uint64_t>(at + 24) != bytes.size() - kHeader) {
    return std::nullopt;
  }
  const std::string_view payload = bytes.substr(kHeader);
  if (checksum(bytes.substr(0, kChecked), payload) != get<std::uint64_t>(at + kChecked)) return std::nullopt;
  return CacheFile{std::move(*mapped), payload};
}

}  // namespace search
