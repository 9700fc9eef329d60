#pragma once
// The id → content hash map of an index, kept as one engine metadata record
// written in the same transaction as the documents it describes, so opening
// an index reads one record instead of every document.
//
// The record names the revision its commit produces. One whose revision,
// note count or checksum does not match what the engine holds (a commit made
// by a program that does not write the record, a damaged record, one from an
// older layout) is not trusted: the caller reads the map back from the
// documents instead, as before the record existed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace search {

// The metadata key the record is stored under.
inline constexpr std::string_view kNoteHashesKey = "velkin-note-hashes";

// The record for `hashes` as committed at `revision`. `for_each` calls its
// argument with (id, hash) for every note, so callers holding the map in
// another shape need not copy it.
template <class ForEach>
std::string encode_note_hashes(std::uint64_t revision, std::size_t count, ForEach&& for_each);

// Hands each note of a record to `sink(id, hash)` when the record is whole
// and was written for `revision` with `doc_count` notes, and answers whether
// it was. The sink sees notes only once the whole record has been checked;
// it answers false to refuse the record (an id given twice, say), and the
// caller then drops whatever it had taken.
template <class Sink>
bool decode_note_hashes(std::string_view record, std::uint64_t revision, std::uint64_t doc_count, Sink&& sink);

namespace note_hashes_detail {

inline constexpr std::string_view kMagic = "VNH1";
inline constexpr std::size_t kHeader = 4 + 8 + 8;  // magic, revision, count
inline constexpr std::size_t kChecksum = 8;

void put_u64(std::string& out, std::uint64_t value);
std::uint64_t get_u64(const char* at);
void put_varint(std::string& out, std::uint64_t value);
// Reads a varint at `pos` (advancing it); none when it runs past `end` or is
// longer than ten bytes.
std::optional<std::uint64_t> get_varint(std::string_view bytes, std::size_t& pos);
std::uint64_t checksum(std::string_view bytes);
// True when the header, every entry's bounds and the checksum hold.
bool well_formed(std::string_view record, std::uint64_t revision, std::uint64_t doc_count);

}  // namespace note_hashes_detail

template <class ForEach>
std::string encode_note_hashes(std::uint64_t revision, std::size_t count, ForEach&& for_each) {
  using namespace note_hashes_detail;
  std::string out;
  out.reserve(kHeader + count * 48 + kChecksum);
  out.append(kMagic);
  put_u64(out, revision);
  put_u64(out, count);
  for_each([&](std::string_view id, std::uint64_t hash) {
    put_varint(out, id.size());
    out.append(id);
    put_u64(out, hash);
  });
  put_u64(out, checksum(out));
  return out;
}

template <class Sink>
bool decode_note_hashes(std::string_view record, std::uint64_t revision, std::uint64_t doc_count, Sink&& sink) {
  using namespace note_hashes_detail;
  if (!well_formed(record, revision, doc_count)) return false;
  std::size_t pos = kHeader;
  const std::size_t end = record.size() - kChecksum;
  while (pos < end) {
    const std::uint64_t length = *get_varint(record, pos);
    std::string_view id = record.substr(pos, length);
    pos += length;
    if (!sink(id, get_u64(record.data() + pos))) return false;
    pos += 8;
  }
  return true;
}

}  // namespace search
