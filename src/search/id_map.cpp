/*
 * Packs the id table into one flat payload and reads it back in place. Encoding lays down a
 * 16-byte header, 24-byte records in id order, the record numbers in document-number order, and
 * last the id bytes. Reading checks that whole layout once, and the lookups afterwards follow
 * offsets into the same bytes without checking anything, so a change to the layout must be made on
 * both sides together.
 */
#include "search/id_map.h"

#include <algorithm>
#include <cstring>

namespace search {

namespace {

// hash, document number, id offset, id length.
constexpr std::size_t kRecord = 8 + 4 + 4 + 4 + 4;

using cache_bytes::get;
using cache_bytes::put;

// Rounds up to a multiple of eight: 12 becomes 16, while 16 stays 16.
std::size_t padded(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

}  // namespace

std::string IdMap::encode(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  // Record numbers ordered by document number. Ids "a" and "b" with document numbers 9 and 4 give
  // {1, 0}.
  std::vector<std::uint32_t> by_docid(entries.size());
  for (std::uint32_t i = 0; i < by_docid.size(); ++i) by_docid[i] = i;
  std::sort(by_docid.begin(), by_docid.end(),
            [&](std::uint32_t a, std::uint32_t b) { return entries[a].docid < entries[b].docid; });
  std::string out;
  std::size_t strings = 0;
  for (const Entry& e : entries) strings += e.id.size();
  out.reserve(16 + entries.size() * kRecord + padded(entries.size() * 4) + strings);
  put(out, static_cast<std::uint64_t>(entries.size()));
  put(out, static_cast<std::uint64_t>(strings));
  std::uint32_t offset = 0;
  for (const Entry& e : entries) {
    put(out, e.hash);
    put(out, e.docid);
    put(out, offset);
    put(out, static_cast<std::uint32_t>(e.id.size()));
    // Fills the record to 24 bytes, so the 8-byte hash of the next one starts at a multiple of
    // eight in the payload.
    put(out, std::uint32_t{0});
    offset += static_cast<std::uint32_t>(e.id.size());
  }
  for (std::uint32_t record : by_docid) put(out, record);
  // The header and records are multiples of eight already, so padding the whole output adds just
  // what `read` expects after the number list.
  out.resize(padded(out.size()), '\0');
  for (const Entry& e : entries) out.append(e.id);
  return out;
}

std::optional<IdMap> IdMap::read(CacheFile file) {
  const std::string_view bytes = file.payload;
  if (bytes.size() < 16) return std::nullopt;
  const std::uint64_t count = get<std::uint64_t>(bytes.data());
  const std::uint64_t strings = get<std::uint64_t>(bytes.data() + 8);
  // Dividing first bounds `count` by the real size, so the multiplications below cannot overflow
  // on a damaged header.
  if (count > (bytes.size() - 16) / (kRecord + 4)) return std::nullopt;
  const std::size_t tables = 16 + count * kRecord + padded(count * 4);
  if (tables > bytes.size() || bytes.size() - tables != strings) return std::nullopt;
  // `bytes` was taken before this move. The pointers set below rely on the payload staying at the
  // same address when a CacheFile is moved.
  IdMap map(std::move(file));
  map.count_ = count;
  map.records_ = bytes.data() + 16;
  map.by_docid_ = map.records_ + count * kRecord;
  map.strings_ = bytes.substr(tables);
  // Bounds, strict order of ids and of document numbers: a map that passes
  // can be searched without further checks.
  std::string_view previous;
  for (std::size_t i = 0; i < count; ++i) {
    const char* at = map.records_ + i * kRecord;
    const std::uint64_t offset = get<std::uint32_t>(at + 12), length = get<std::uint32_t>(at + 16);
    // Both numbers are widened to 64 bits, so their sum cannot wrap past the check.
    if (length == 0 || offset + length > strings || get<std::uint32_t>(at + 8) == 0) return std::nullopt;
    const std::string_view id = map.strings_.substr(offset, length);
    if (i > 0 && !(previous < id)) return std::nullopt;
    previous = id;
  }
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t record = get<std::uint32_t>(map.by_docid_ + i * 4);
    if (record >= count) return std::nullopt;
    const std::uint32_t docid = get<std::uint32_t>(map.records_ + record * kRecord + 8);
    // Starting from zero, document numbers must strictly rise. With `count` entries this also
    // proves that each record is listed exactly once.
    if (docid <= last) return std::nullopt;
    last = docid;
  }
  return map;
}

// Does no bounds check: `record` must be below `size()`. The returned id points into the mapped
// bytes and must not outlive them.
IdMap::Entry IdMap::at(std::size_t record) const {
  const char* at = records_ + record * kRecord;
  return Entry{strings_.substr(get<std::uint32_t>(at + 12), get<std::uint32_t>(at + 16)), get<std::uint64_t>(at),
               get<std::uint32_t>(at + 8)};
}

// Binary search over the number list, where each probe goes through a record number to its record.
// The candidates are always [low, high), so an empty map returns none at once.
std::optional<std::string_view> IdMap::id_of(std::uint32_t docid) const {
  std::size_t low = 0, high = count_;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const Entry entry = at(get<std::uint32_t>(by_docid_ + mid * 4));
    if (entry.docid == docid) return entry.id;
    if (entry.docid < docid) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return std::nullopt;
}

}  // namespace search
