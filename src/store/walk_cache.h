#pragma once
// The persisted walk, .velkin/walk-cache.bin: what the last walk learnt from
// each note's bytes (title, snippet, front-matter lines, stamps, flags), keyed
// by the note's path and the identity of the file it read (size, modification
// and change times in nanoseconds, inode, device). The next walk — in this
// process or the next — stats every note and reads again only those whose key
// changed, so a warm open costs a listing and a stat per note.
//
// Only an aid, never trusted: a file that is truncated, damaged, of another
// format version or byte order, or made for another vault (the root folder's
// device and inode, and whether it is a plain folder, are in the header) is
// ignored as a whole and rewritten by the next walk.
//
// Nothing secret is kept: a note that is secure or holds secret-shaped text
// has no entry (it is read afresh by every walk), and no note's body is kept
// at all. A note changed less than kSettleTime before the walk read it has no
// entry either: a second change within the file system's timestamp
// granularity could leave its key as it was.
//
// Whoever changes what the walk derives from a note's bytes (titles,
// snippets, stamps, the secret test) bumps kWalkCacheVersion, so old entries
// are not reused.
//
// The file is read in place (memory-mapped, platform/mapped_file.h): its
// entries are fixed-size records pointing into one string area, so opening
// it checks it once and builds nothing per note; a walk takes from it only
// what it uses.
//
// Layout (host byte order, checked by a byte-order mark):
//   header: "VLKWALK\0", u32 version, u32 0x01020304, u64 root device,
//           u64 root inode, u64 flags (bit 0: plain folder), u64 search
//           digest, u64 search fingerprint, u64 index hash, u64 ids digest,
//           u64 entry count, u64 payload length, u64 checksum (XXH3 of the
//           header's other fields but the four marks — search digest to ids
//           digest — then the payload)
//   payload: the records (kWalkCacheRecordSize bytes each, in walk order),
//           then the string area. A record: the file key (u64 size, i64
//           mtime, i64 ctime, u64 inode, u64 device), i64 created, i64
//           updated, u32 flags, u32 kind, then eleven strings as (u32 offset
//           in the string area, u32 length): path, front-matter id, title,
//           snippet, folder, disk folder, origin, field text, front-matter
//           lines, id, aliases. A list of strings is one string holding each
//           item as u32 length and bytes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapped_file.h"
#include "store/note_meta.h"

struct statx;

namespace store {

inline constexpr std::string_view kWalkCacheRel = ".velkin/walk-cache.bin";
inline constexpr std::uint32_t kWalkCacheVersion = 3;
inline constexpr std::size_t kWalkCacheRecordSize = 5 * 8 + 2 * 8 + 2 * 4 + 11 * 8;
inline constexpr std::chrono::seconds kSettleTime{2};

// The seed of a cache file's checksum: a digest of this build's secret
// detection. A record says its note held no secret, which stands only under
// the rules that tested it, so a cache written by a build that detects
// secrets differently fails its checksum and is written again.
std::uint64_t walk_cache_seed();

// The key of a statx taken with at least STATX_SIZE, STATX_MTIME,
// STATX_CTIME and STATX_INO; none when one of them is missing.
std::optional<NoteFileKey> note_file_key(const struct statx& info);

// What one read of a note gave, without its body.
struct WalkCacheEntry {
  std::string rel;
  NoteFileKey key;
  bool readable = false;  // a regular file of valid UTF-8
  bool reserved = false;  // a reference note of a contract vault
  std::optional<std::string> frontmatter_id;
  std::vector<std::string> lines;  // the front-matter block's lines
  // The id and aliases are those the walk that wrote the entry gave the
  // note: the next walk decides the id again, and takes the aliases over
  // when it decides the same one.
  NoteMeta meta;
  std::string frontmatter_text;

  bool operator==(const WalkCacheEntry&) const = default;
};

// The root a cache belongs to.
struct WalkCacheOwner {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool unrestricted = false;

  bool operator==(const WalkCacheOwner&) const = default;
};

// What the header records of the files kept beside the walk; they change in
// place (set_walk_cache_marks), outside the payload's checksum, and a wrong
// value costs only work (a sync of the search index, a parse of the note
// index), never a wrong answer.
struct WalkCacheMarks {
  // The walk the search index was last brought in line with (walk_digest),
  // and the state of the index's files right after (0: unknown).
  std::uint64_t search_digest = 0;
  std::uint64_t search_fingerprint = 0;
  // The note index file (index_file.h) as the walk left it: the XXH3 of its
  // bytes, and the ids digest of the walk it was in line with (0: unknown).
  // While the file still has those bytes, it gives every record's path the
  // id the record holds.
  std::uint64_t index_hash = 0;
  std::uint64_t ids_digest = 0;

  bool operator==(const WalkCacheMarks&) const = default;
};

struct WalkCacheFile {
  WalkCacheOwner owner;
  WalkCacheMarks marks;
  std::vector<WalkCacheEntry> entries;  // in walk order
};

// Writes a cache entry by entry, in walk order.
class WalkCacheBuilder {
 public:
  WalkCacheBuilder();
  void add(const WalkCacheEntry& entry);
  std::size_t size() const { return count_; }
  // The whole file; the builder is left empty.
  std::string finish(const WalkCacheOwner& owner, const WalkCacheMarks& marks);

 private:
  std::string records_;
  std::string strings_;
  std::size_t count_ = 0;
  friend class WalkCacheView;
};

std::string encode_walk_cache(const WalkCacheFile& cache);

// Replaces the marks in a cache's header (they are outside the payload's
// checksum); false when `bytes` is too short to hold a header.
bool set_walk_cache_marks(std::string& bytes, const WalkCacheMarks& marks);

class WalkCacheView;

// One record of a mapped cache; valid while its view lives.
class WalkCacheRecord {
 public:
  std::string_view rel() const { return text(kRel); }
  NoteFileKey key() const;
  bool readable() const;
  bool reserved() const;
  std::optional<std::string_view> frontmatter_id() const;
  std::string_view id() const { return text(kId); }
  std::string_view title() const { return text(kTitle); }
  std::string_view folder_id() const { return text(kFolder); }
  std::string_view frontmatter_text() const { return text(kFieldText); }
  // The listing's sort keys, read without building the record.
  std::int64_t updated_at() const;
  bool pinned() const;
  // The listing record as the entry keeps it: id and aliases as the walk
  // that wrote it gave them.
  NoteMeta meta() const;
  std::vector<std::string> lines() const { return list(kLines); }
  std::vector<std::string> aliases() const { return list(kAliases); }
  WalkCacheEntry entry() const;

 private:
  friend class WalkCacheView;
  enum Field { kRel, kFrontmatterId, kTitle, kSnippet, kFolder, kDiskFolder, kOrigin, kFieldText, kLines, kId, kAliases };
  WalkCacheRecord(const char* record, std::string_view strings) : record_(record), strings_(strings) {}
  std::string_view text(Field field) const;
  std::vector<std::string> list(Field field) const;
  const char* record_;
  std::string_view strings_;
};

// A cache file checked whole and read in place.
class WalkCacheView {
 public:
  // The view when `file` is whole, of this version and byte order, and made
  // for `owner`; none otherwise. Checking it reads it once; nothing is
  // copied.
  static std::optional<WalkCacheView> open(std::shared_ptr<const platform::files::MappedFile> file,
                                           const WalkCacheOwner& owner);

  const WalkCacheMarks& marks() const { return marks_; }
  std::size_t size() const { return count_; }
  WalkCacheRecord operator[](std::size_t i) const;
  std::string_view bytes() const { return file_->bytes(); }
  // A copy of the whole file.
  WalkCacheFile materialize() const;
  // Copies record `i` into `builder` as it is.
  void copy_to(std::size_t i, WalkCacheBuilder& builder) const;

 private:
  explicit WalkCacheView(std::shared_ptr<const platform::files::MappedFile> file) : file_(std::move(file)) {}
  std::string_view strings() const;
  std::shared_ptr<const platform::files::MappedFile> file_;
  WalkCacheOwner owner_;
  WalkCacheMarks marks_;
  std::size_t count_ = 0;
};

// The cache in `bytes` when it is whole, of this version and byte order, and
// made for `owner`; none otherwise.
std::optional<WalkCacheFile> decode_walk_cache(std::string_view bytes, const WalkCacheOwner& owner);

}  // namespace store
