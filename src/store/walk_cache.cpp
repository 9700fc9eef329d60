#include "store/walk_cache.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "base/fnv1a.h"

namespace corpus {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'K', 'W', 'A', 'L', 'K', '\0'};
constexpr std::uint32_t kByteOrderMark = 0x01020304;
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8 * 8;
constexpr std::uint64_t kPlainFolderFlag = 1;

// Entry flag bits.
constexpr std::uint8_t kReadable = 1;
constexpr std::uint8_t kReserved = 2;
constexpr std::uint8_t kBodyEmpty = 4;
constexpr std::uint8_t kPinned = 8;
constexpr std::uint8_t kHasOrigin = 16;
constexpr std::uint8_t kHasFrontmatterId = 32;
constexpr std::uint8_t kKnownFlags = 63;

// The fewest bytes an entry takes: its fixed fields and the lengths of its
// strings and lists, all empty.
constexpr std::size_t kMinEntrySize = 5 * 8 + 1 + 1 + 2 * 8 + 4 * 9;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <class T>
  void put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_.append(bytes, sizeof(T));
  }
  void text(std::string_view value) {
    put(static_cast<std::uint32_t>(value.size()));
    out_.append(value);
  }

 private:
  std::string& out_;
};

// Reads fixed fields and strings, refusing anything that runs past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <class T>
  bool get(T& value) {
    if (bytes_.size() - pos_ < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool text(std::string& value) {
    std::uint32_t size = 0;
    if (!get(size) || bytes_.size() - pos_ < size) return false;
    value.assign(bytes_.data() + pos_, size);
    pos_ += size;
    return true;
  }
  bool texts(std::vector<std::string>& values) {
    std::uint32_t count = 0;
    // Every string takes at least its length.
    if (!get(count) || (bytes_.size() - pos_) / 4 < count) return false;
    values.resize(count);
    for (std::string& value : values) {
      if (!text(value)) return false;
    }
    return true;
  }
  bool done() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

void put_entry(Writer& out, const WalkCacheEntry& entry) {
  out.put(entry.key.size);
  out.put(entry.key.mtime_ns);
  out.put(entry.key.ctime_ns);
  out.put(entry.key.inode);
  out.put(entry.key.device);
  std::uint8_t flags = 0;
  if (entry.readable) flags |= kReadable;
  if (entry.reserved) flags |= kReserved;
  if (entry.meta.body_empty) flags |= kBodyEmpty;
  if (entry.meta.pinned) flags |= kPinned;
  if (entry.meta.origin) flags |= kHasOrigin;
  if (entry.frontmatter_id) flags |= kHasFrontmatterId;
  out.put(flags);
  out.put(static_cast<std::uint8_t>(entry.meta.kind));
  out.put(entry.meta.created_at);
  out.put(entry.meta.updated_at);
  out.text(entry.rel);
  out.text(entry.frontmatter_id.value_or(std::string()));
  out.text(entry.meta.title);
  out.text(entry.meta.snippet);
  out.text(entry.meta.folder_id);
  out.text(entry.meta.disk_folder_id);
  out.text(entry.meta.origin.value_or(std::string()));
  out.text(entry.frontmatter_text);
  out.put(static_cast<std::uint32_t>(entry.lines.size()));
  for (const std::string& line : entry.lines) out.text(line);
}

bool get_entry(Reader& in, WalkCacheEntry& entry) {
  std::uint8_t flags = 0;
  std::uint8_t kind = 0;
  if (!in.get(entry.key.size) || !in.get(entry.key.mtime_ns) || !in.get(entry.key.ctime_ns) ||
      !in.get(entry.key.inode) || !in.get(entry.key.device) || !in.get(flags) || !in.get(kind) ||
      !in.get(entry.meta.created_at) || !in.get(entry.meta.updated_at)) {
    return false;
  }
  if ((flags & ~kKnownFlags) != 0 || kind != static_cast<std::uint8_t>(EntryKind::Note)) return false;
  entry.readable = flags & kReadable;
  entry.reserved = flags & kReserved;
  entry.meta.body_empty = flags & kBodyEmpty;
  entry.meta.pinned = flags & kPinned;
  entry.meta.kind = EntryKind::Note;
  std::string frontmatter_id, origin;
  if (!in.text(entry.rel) || !in.text(frontmatter_id) || !in.text(entry.meta.title) || !in.text(entry.meta.snippet) ||
      !in.text(entry.meta.folder_id) || !in.text(entry.meta.disk_folder_id) || !in.text(origin) ||
      !in.text(entry.frontmatter_text) || !in.texts(entry.lines)) {
    return false;
  }
  if (flags & kHasFrontmatterId) entry.frontmatter_id = std::move(frontmatter_id);
  else if (!frontmatter_id.empty()) return false;
  if (flags & kHasOrigin) entry.meta.origin = std::move(origin);
  else if (!origin.empty()) return false;
  return !entry.rel.empty();
}

}  // namespace

std::optional<NoteFileKey> note_file_key(const struct statx& info) {
  constexpr unsigned kNeeded = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
  if ((info.stx_mask & kNeeded) != kNeeded) return std::nullopt;
  auto ns = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
  };
  NoteFileKey key;
  key.size = info.stx_size;
  key.mtime_ns = ns(info.stx_mtime);
  key.ctime_ns = ns(info.stx_ctime);
  key.inode = info.stx_ino;
  key.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  return key;
}

WalkCacheBuilder::WalkCacheBuilder() : bytes_(kHeaderSize, '\0') {}

void WalkCacheBuilder::add(const WalkCacheEntry& entry) {
  Writer out(bytes_);
  put_entry(out, entry);
  ++count_;
}

std::string WalkCacheBuilder::finish(const WalkCacheOwner& owner, std::uint64_t search_digest,
                                     std::uint64_t search_fingerprint) {
  const std::string_view payload = std::string_view(bytes_).substr(kHeaderSize);
  std::string head;
  head.append(kMagic, sizeof(kMagic));
  Writer out(head);
  out.put(kWalkCacheVersion);
  out.put(kByteOrderMark);
  out.put(owner.device);
  out.put(owner.inode);
  out.put(owner.unrestricted ? kPlainFolderFlag : std::uint64_t{0});
  out.put(search_digest);
  out.put(search_fingerprint);
  out.put(static_cast<std::uint64_t>(count_));
  out.put(static_cast<std::uint64_t>(payload.size()));
  out.put(base::fnv1a64(payload));
  bytes_.replace(0, kHeaderSize, head);
  std::string done = std::move(bytes_);
  bytes_.assign(kHeaderSize, '\0');
  count_ = 0;
  return done;
}

std::string encode_walk_cache(const WalkCacheFile& cache) {
  WalkCacheBuilder builder;
  for (const WalkCacheEntry& entry : cache.entries) builder.add(entry);
  return builder.finish(cache.owner, cache.search_digest, cache.search_fingerprint);
}

bool set_walk_cache_search(std::string& bytes, std::uint64_t search_digest, std::uint64_t search_fingerprint) {
  if (bytes.size() < kHeaderSize) return false;
  constexpr std::size_t kDigestAt = 8 + 4 + 4 + 3 * 8;
  std::memcpy(bytes.data() + kDigestAt, &search_digest, 8);
  std::memcpy(bytes.data() + kDigestAt + 8, &search_fingerprint, 8);
  return true;
}

std::optional<WalkCacheFile> decode_walk_cache(std::string_view bytes, const WalkCacheOwner& owner) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  Reader head(bytes.substr(sizeof(kMagic), kHeaderSize - sizeof(kMagic)));
  std::uint32_t version = 0, mark = 0;
  std::uint64_t flags = 0, count = 0, length = 0, checksum = 0;
  WalkCacheFile cache;
  if (!head.get(version) || !head.get(mark) || !head.get(cache.owner.device) || !head.get(cache.owner.inode) ||
      !head.get(flags) || !head.get(cache.search_digest) || !head.get(cache.search_fingerprint) || !head.get(count) ||
      !head.get(length) || !head.get(checksum)) {
    return std::nullopt;
  }
  if (version != kWalkCacheVersion || mark != kByteOrderMark || (flags & ~kPlainFolderFlag) != 0) return std::nullopt;
  cache.owner.unrestricted = flags & kPlainFolderFlag;
  if (cache.owner != owner) return std::nullopt;
  const std::string_view payload = bytes.substr(kHeaderSize);
  if (payload.size() != length || count > payload.size() / kMinEntrySize) return std::nullopt;
  if (base::fnv1a64(payload) != checksum) return std::nullopt;

  Reader in(payload);
  cache.entries.resize(static_cast<std::size_t>(count));
  for (WalkCacheEntry& entry : cache.entries) {
    if (!get_entry(in, entry)) return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  return cache;
}

}  // namespace corpus
