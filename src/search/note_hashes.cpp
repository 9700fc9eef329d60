/*
 * Packs and checks the bytes of the id → hash record. The encoder appends lengths and numbers
 * through the put functions and seals them with the checksum. The decoder calls `well_formed`
 * first and then walks the entries without bounds checks of its own, so whatever it relies on must
 * be proved here.
 */
#include "search/note_hashes.h"

#include <cstring>

#include "base/fnv1a.h"

namespace search::note_hashes_detail {

void put_u64(std::string& out, std::uint64_t value) {
  char bytes[8];
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  out.append(bytes, 8);
}

std::uint64_t get_u64(const char* at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

// Low seven bits first, the high bit marking that more follow: 300 becomes 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::optional<std::uint64_t> get_varint(std::string_view bytes, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// FNV-1a over eight-byte words: a damaged record is what it must catch, and
// a byte-wise pass over a large record would cost more than reading it.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = base::kFnv1a64Offset;
  std::size_t pos = 0;
  for (; pos + 8 <= bytes.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    hash = (hash ^ word) * base::kFnv1a64Prime;
    // Multiplying carries differences only upwards; this folds the high bits back into the low
    // ones.
    hash ^= hash >> 29;
  }
  return base::fnv1a64_update(hash, bytes.substr(pos));
}

bool well_formed(std::string_view record, std::uint64_t revision, std::uint64_t doc_count) {
  // The size test comes first: the subtraction and fixed-offset reads below depend on it.
  if (record.size() < kHeader + kChecksum || !record.starts_with(kMagic)) return false;
  const std::size_t end = record.size() - kChecksum;
  if (checksum(record.substr(0, end)) != get_u64(record.data() + end)) return false;
  if (get_u64(record.data() + 4) != revision || get_u64(record.data() + 12) != doc_count) return false;
  std::size_t pos = kHeader;
  std::uint64_t entries = 0;
  while (pos < end) {
    auto length = get_varint(record.substr(0, end), pos);
    // Testing the length against the remainder first keeps the last subtraction from wrapping.
    // With 20 bytes left, an id of 12 fits with its hash; 13 leaves 7 and fails.
    if (!length || *length == 0 || *length > end - pos || end - pos - *length < 8) return false;
    pos += *length + 8;
    ++entries;
  }
  return entries == doc_count;
}

}  // namespace search::note_hashes_detail
