/*
 * Writes and reads the persisted walk as one flat byte image: a fixed header, then equal-sized
 * note records, then one area of string bytes the records point into by offset and length. The
 * builder gathers records and strings apart, and finish() joins them behind the header and seals
 * them with a checksum. Reading goes through WalkCacheView::open, which rejects an image that
 * fails a check; the record accessors then read in place and rely on those checks. The marks sit
 * outside the checksum, so they can be replaced without recomputing it.
 */
#include "store/walk_cache.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <limits>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace store {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'K', 'W', 'A', 'L', 'K', '\0'};
// Numbers are stored in the machine's own byte order. On a machine of the opposite order this
// loads as 0x04030201, so open() rejects the file instead of misreading its numbers.
constexpr std::uint32_t kByteOrderMark = 0x01020304;
// The offsets work out as: version 8, byte order 12, owner device 16, inode 24, flags 32, marks
// 40, count 72, payload length 80, checksum 88, payload from 96. open() and finish() use several
// of these as plain numbers or by order of writing, so a new header field means changing both.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 10 * 8;
constexpr std::uint64_t kPlainFolderFlag = 1;
// The marks, outside the checksum (they change in place).
constexpr std::size_t kMarksAt = 8 + 4 + 4 + 3 * 8;
constexpr std::size_t kCountAt = kMarksAt + 4 * 8;
constexpr std::size_t kChecksumAt = kCountAt + 2 * 8;

// Record flag bits.
constexpr std::uint32_t kReadable = 1;
constexpr std::uint32_t kReserved = 2;
constexpr std::uint32_t kBodyEmpty = 4;
constexpr std::uint32_t kPinned = 8;
constexpr std::uint32_t kHasOrigin = 16;
constexpr std::uint32_t kHasFrontmatterId = 32;
// The six bits above together (1+2+4+8+16+32). open() rejects a record with a bit outside this
// mask, so a new flag must be added here too.
constexpr std::uint32_t kKnownFlags = 63;

// Where a record's fields are.
constexpr std::size_t kCreatedAt = 5 * 8;
constexpr std::size_t kFlagsAt = kCreatedAt + 2 * 8;
constexpr std::size_t kKindAt = kFlagsAt + 4;
constexpr std::size_t kStringsAt = kKindAt + 4;
constexpr std::size_t kFieldCount = 11;
// Each string field takes 8 bytes, a 32-bit offset and a 32-bit length: 64 + 11 * 8 = 152 bytes a
// record.
static_assert(kStringsAt + kFieldCount * 8 == kWalkCacheRecordSize);
// The fields that hold a list of strings.
constexpr std::size_t kLinesField = 8;
constexpr std::size_t kAliasesField = 10;

// Copies the bytes out instead of casting the pointer: list lengths inside the string area can
// start at an unaligned address.
template <class T>
T load(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <class T>
void store(char* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// Each item is a 32-bit length followed by its bytes, so items may hold any byte. {"ab", ""}
// becomes 4 + 2 + 4 + 0 = 10 bytes; an empty list becomes an empty blob.
std::string encode_list(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    put(out, static_cast<std::uint32_t>(item.size()));
    out.append(item);
  }
  return out;
}

// Whether `blob` is a whole list: lengths and bytes to its very end.
bool valid_list(std::string_view blob) {
  std::size_t pos = 0;
  while (pos < blob.size()) {
    // `pos` does not pass the end, so comparing what is left cannot wrap around, as adding a large
    // stored length to `pos` might.
    if (blob.size() - pos < 4) return false;
    const auto size = load<std::uint32_t>(blob.data() + pos);
    pos += 4;
    if (blob.size() - pos < size) return false;
    pos += size;
  }
  return true;
}

// Does not test the lengths itself; it expects a blob that valid_list accepted, as open() makes
// sure for both list fields.
std::vector<std::string> decode_list(std::string_view blob) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos + 4 <= blob.size()) {
    const auto size = load<std::uint32_t>(blob.data() + pos);
    pos += 4;
    out.emplace_back(blob.substr(pos, size));
    pos += size;
  }
  return out;
}

// The checksum of a whole file: every header field that describes the
// payload (all but the marks and the checksum itself), then the payload.
std::uint64_t checksum_of(std::string_view header, std::string_view payload) {
  XXH3_state_t state;
  XXH3_64bits_reset_withSeed(&state, walk_cache_seed());
  XXH3_64bits_update(&state, header.data(), kMarksAt);
  XXH3_64bits_update(&state, header.data() + kCountAt, kChecksumAt - kCountAt);
  XXH3_64bits_update(&state, payload.data(), payload.size());
  return XXH3_64bits_digest(&state);
}

}  // namespace

// Seeds the checksum, so a file written under another value of this constant fails the comparison
// in open() and its records are not reused.
std::uint64_t walk_cache_seed() { return VELKIN_SECRET_RULES_DIGEST; }

std::optional<NoteFileKey> note_file_key(const struct statx& info) {
  constexpr unsigned kNeeded = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
  // A filesystem may leave out fields it was asked for. Without all four there is no key, rather
  // than one built from unset values.
  if ((info.stx_mask & kNeeded) != kNeeded) return std::nullopt;
  auto ns = [](const struct statx_timestamp& t) {
    // Seconds before 1970 are negative while the nanoseconds still count upward: -1 s and
    // 999,999,999 ns give -1.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
  };
  NoteFileKey key;
  key.size = info.stx_size;
  key.mtime_ns = ns(info.stx_mtime);
  key.ctime_ns = ns(info.stx_ctime);
  key.inode = info.stx_ino;
  // Major number in the high half, minor in the low: 8 and 1 give 0x800000001.
  key.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  return key;
}

WalkCacheBuilder::WalkCacheBuilder() = default;

void WalkCacheBuilder::add(const WalkCacheEntry& entry) {
  // `fields` holds views into these two strings, so they must stay alive until the loop below has
  // copied them.
  const std::string lines = encode_list(entry.lines);
  const std::string aliases = encode_list(entry.meta.aliases);
  const std::array<std::string_view, kFieldCount> fields{
      entry.rel,
      entry.frontmatter_id ? std::string_view(*entry.frontmatter_id) : std::string_view(),
      entry.meta.title,
      entry.meta.snippet,
      entry.meta.folder_id,
      entry.meta.disk_folder_id,
      entry.meta.origin ? std::string_view(*entry.meta.origin) : std::string_view(),
      entry.frontmatter_text,
      lines,
      entry.meta.id,
      aliases,
  };
  // The origin and front matter id bits tell a missing value from one that is present but empty;
  // both have length 0 in the string area.
  std::uint32_t flags = 0;
  if (entry.readable) flags |= kReadable;
  if (entry.reserved) flags |= kReserved;
  if (entry.meta.body_empty) flags |= kBodyEmpty;
  if (entry.meta.pinned) flags |= kPinned;
  if (entry.meta.origin) flags |= kHasOrigin;
  if (entry.frontmatter_id) flags |= kHasFrontmatterId;
  put(records_, entry.key.size);
  put(records_, entry.key.mtime_ns);
  put(records_, entry.key.ctime_ns);
  put(records_, entry.key.inode);
  put(records_, entry.key.device);
  put(records_, entry.meta.created_at);
  put(records_, entry.meta.updated_at);
  put(records_, flags);
  put(records_, static_cast<std::uint32_t>(EntryKind::Note));
  for (std::string_view field : fields) {
    // The offset is taken before the append, so it marks where this field starts. In a fresh
    // builder, path "a.md", no front matter id and title "Hi" give (0,4), (4,0), (4,2).
    put(records_, static_cast<std::uint32_t>(strings_.size()));
    put(records_, static_cast<std::uint32_t>(field.size()));
    strings_.append(field);
  }
  ++count_;
}

namespace {

void put_marks(char* at, const WalkCacheMarks& marks) {
  store(at, marks.search_digest);
  store(at + 8, marks.search_fingerprint);
  store(at + 16, marks.index_hash);
  store(at + 24, marks.ids_digest);
}

WalkCacheMarks load_marks(const char* at) {
  return WalkCacheMarks{load<std::uint64_t>(at), load<std::uint64_t>(at + 8), load<std::uint64_t>(at + 16),
                        load<std::uint64_t>(at + 24)};
}

}  // namespace

// Leaves the builder empty, ready for another set of entries. The order of the writes is the file
// layout, so no line here can move alone.
std::string WalkCacheBuilder::finish(const WalkCacheOwner& owner, const WalkCacheMarks& marks) {
  std::string out;
  out.reserve(kHeaderSize + records_.size() + strings_.size());
  out.append(kMagic, sizeof(kMagic));
  put(out, kWalkCacheVersion);
  put(out, kByteOrderMark);
  put(out, owner.device);
  put(out, owner.inode);
  put(out, owner.unrestricted ? kPlainFolderFlag : std::uint64_t{0});
  out.append(4 * 8, '\0');
  put_marks(out.data() + kMarksAt, marks);
  put(out, static_cast<std::uint64_t>(count_));
  put(out, static_cast<std::uint64_t>(records_.size() + strings_.size()));
  // Holds the checksum's place; the sum can be taken once the payload is in, and it skips these 8
  // bytes.
  put(out, std::uint64_t{0});
  out.append(records_);
  out.append(strings_);
  const std::uint64_t sum = checksum_of(out, std::string_view(out).substr(kHeaderSize));
  store(out.data() + kChecksumAt, sum);
  records_.clear();
  strings_.clear();
  count_ = 0;
  return out;
}

std::string encode_walk_cache(const WalkCacheFile& cache) {
  WalkCacheBuilder builder;
  for (const WalkCacheEntry& entry : cache.entries) builder.add(entry);
  return builder.finish(cache.owner, cache.marks);
}

// Checks the length alone, not that the bytes are a valid cache. When it returns false, `bytes` is
// unchanged.
bool set_walk_cache_marks(std::string& bytes, const WalkCacheMarks& marks) {
  if (bytes.size() < kHeaderSize) return false;
  put_marks(bytes.data() + kMarksAt, marks);
  return true;
}

// ---- reading in place

std::string_view WalkCacheRecord::text(Field field) const {
  const char* ref = record_ + kStringsAt + static_cast<std::size_t>(field) * 8;
  // Checked when the view was opened: every string lies in the area.
  return strings_.substr(load<std::uint32_t>(ref), load<std::uint32_t>(ref + 4));
}

std::vector<std::string> WalkCacheRecord::list(Field field) const { return decode_list(text(field)); }

NoteFileKey WalkCacheRecord::key() const {
  NoteFileKey key;
  key.size = load<std::uint64_t>(record_);
  key.mtime_ns = load<std::int64_t>(record_ + 8);
  key.ctime_ns = load<std::int64_t>(record_ + 16);
  key.inode = load<std::uint64_t>(record_ + 24);
  key.device = load<std::uint64_t>(record_ + 32);
  return key;
}

std::int64_t WalkCacheRecord::updated_at() const { return load<std::int64_t>(record_ + kCreatedAt + 8); }
bool WalkCacheRecord::pinned() const { return load<std::uint32_t>(record_ + kFlagsAt) & kPinned; }

bool WalkCacheRecord::readable() const { return load<std::uint32_t>(record_ + kFlagsAt) & kReadable; }
bool WalkCacheRecord::reserved() const { return load<std::uint32_t>(record_ + kFlagsAt) & kReserved; }

// Yields a view into the string area, so it must not outlive the bytes the record was read from.
std::optional<std::string_view> WalkCacheRecord::frontmatter_id() const {
  if (!(load<std::uint32_t>(record_ + kFlagsAt) & kHasFrontmatterId)) return std::nullopt;
  return text(kFrontmatterId);
}

NoteMeta WalkCacheRecord::meta() const {
  const auto flags = load<std::uint32_t>(record_ + kFlagsAt);
  NoteMeta meta;
  meta.id = text(kId);
  meta.title = text(kTitle);
  meta.snippet = text(kSnippet);
  meta.body_empty = flags & kBodyEmpty;
  meta.aliases = aliases();
  meta.folder_id = text(kFolder);
  meta.disk_folder_id = text(kDiskFolder);
  meta.created_at = load<std::int64_t>(record_ + kCreatedAt);
  meta.updated_at = load<std::int64_t>(record_ + kCreatedAt + 8);
  meta.pinned = flags & kPinned;
  if (flags & kHasOrigin) meta.origin = std::string(text(kOrigin));
  meta.kind = EntryKind::Note;
  return meta;
}

WalkCacheEntry WalkCacheRecord::entry() const {
  WalkCacheEntry entry;
  entry.rel = rel();
  entry.key = key();
  entry.readable = readable();
  entry.reserved = reserved();
  if (auto id = frontmatter_id()) entry.frontmatter_id = std::string(*id);
  entry.lines = lines();
  entry.meta = meta();
  entry.frontmatter_text = frontmatter_text();
  return entry;
}

std::optional<WalkCacheView> WalkCacheView::open(std::shared_ptr<const platform::files::MappedFile> file,
                                                 const WalkCacheOwner& owner) {
  if (file == nullptr) return std::nullopt;
  const std::string_view bytes = file->bytes();
  // The size test comes first, so the header reads below stay within the bytes.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  const char* head = bytes.data();
  if (load<std::uint32_t>(head + 8) != kWalkCacheVersion || load<std::uint32_t>(head + 12) != kByteOrderMark) {
    return std::nullopt;
  }
  const auto flags = load<std::uint64_t>(head + 32);
  // An unknown header flag means a layout this code cannot interpret, so the whole file is
  // refused.
  if ((flags & ~kPlainFolderFlag) != 0) return std::nullopt;
  const WalkCacheOwner found{load<std::uint64_t>(head + 16), load<std::uint64_t>(head + 24),
                             (flags & kPlainFolderFlag) != 0};
  if (found != owner) return std::nullopt;
  const auto count = load<std::uint64_t>(head + kCountAt);
  const auto length = load<std::uint64_t>(head + kCountAt + 8);
  const std::string_view payload = bytes.substr(kHeaderSize);
  // Dividing avoids the overflow that count * 152 could have with a huge stored count. A payload
  // of 400 bytes admits at most 2 records.
  if (payload.size() != length || count > payload.size() / kWalkCacheRecordSize) return std::nullopt;
  if (checksum_of(bytes, payload) != load<std::uint64_t>(head + kChecksumAt)) return std::nullopt;

  // Every record's flags, kind and strings, so that reading one never
  // needs a check again.
  const std::string_view strings = payload.substr(count * kWalkCacheRecordSize);
  for (std::size_t i = 0; i < count; ++i) {
    const char* record = payload.data() + i * kWalkCacheRecordSize;
    const auto record_flags = load<std::uint32_t>(record + kFlagsAt);
    if ((record_flags & ~kKnownFlags) != 0 ||
        load<std::uint32_t>(record + kKindAt) != static_cast<std::uint32_t>(EntryKind::Note)) {
      return std::nullopt;
    }
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      const char* ref = record + kStringsAt + field * 8;
      const auto offset = load<std::uint32_t>(ref);
      const auto size = load<std::uint32_t>(ref + 4);
      // The offset is tested first so the subtraction cannot wrap. With 12 bytes of strings,
      // offset 10 and size 5 fail (2 < 5), while an empty field at offset 12 passes.
      if (offset > strings.size() || strings.size() - offset < size) return std::nullopt;
      if ((field == kLinesField || field == kAliasesField) && !valid_list(strings.substr(offset, size))) {
        return std::nullopt;
      }
    }
    // A missing id or origin is empty; the path never is.
    WalkCacheRecord read(record, strings);
    if (read.rel().empty()) return std::nullopt;
    if (!(record_flags & kHasFrontmatterId) && !read.text(WalkCacheRecord::kFrontmatterId).empty()) {
      return std::nullopt;
    }
    if (!(record_flags & kHasOrigin) && !read.text(WalkCacheRecord::kOrigin).empty()) return std::nullopt;
  }

  WalkCacheView view(std::move(file));
  view.owner_ = found;
  view.marks_ = load_marks(head + kMarksAt);
  view.count_ = static_cast<std::size_t>(count);
  return view;
}

std::string_view WalkCacheView::strings() const {
  return bytes().substr(kHeaderSize + count_ * kWalkCacheRecordSize);
}

// `i` is not checked and must be below the count. The record points into the view's bytes rather
// than copying them.
WalkCacheRecord WalkCacheView::operator[](std::size_t i) const {
  return WalkCacheRecord(bytes().data() + kHeaderSize + i * kWalkCacheRecordSize, strings());
}

WalkCacheFile WalkCacheView::materialize() const {
  WalkCacheFile cache;
  cache.owner = owner_;
  cache.marks = marks_;
  cache.entries.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) cache.entries.push_back((*this)[i].entry());
  return cache;
}

// Carries a record over without decoding it: the fixed part is copied as it is, then each
// reference is rewritten for the builder's string area. A field at (100, 5) becomes (40, 5) when
// the builder already holds 40 string bytes. `i` must be below the count.
void WalkCacheView::copy_to(std::size_t i, WalkCacheBuilder& builder) const {
  const char* record = bytes().data() + kHeaderSize + i * kWalkCacheRecordSize;
  const std::string_view area = strings();
  const std::size_t at = builder.records_.size();
  builder.records_.append(record, kWalkCacheRecordSize);
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    char* ref = builder.records_.data() + at + kStringsAt + field * 8;
    const auto offset = load<std::uint32_t>(ref);
    const auto size = load<std::uint32_t>(ref + 4);
    store(ref, static_cast<std::uint32_t>(builder.strings_.size()));
    builder.strings_.append(area.substr(offset, size));
  }
  ++builder.count_;
}

// Copies the bytes so the same checks as for a mapped file apply. The result owns its strings, so
// it outlives both the view and `bytes`.
std::optional<WalkCacheFile> decode_walk_cache(std::string_view bytes, const WalkCacheOwner& owner) {
  auto view = WalkCacheView::open(
      std::make_shared<const platform::files::MappedFile>(platform::files::MappedFile::from_bytes(std::string(bytes))),
      owner);
  if (!view) return std::nullopt;
  return view->materialize();
}

}  // namespace store
