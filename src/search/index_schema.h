#pragma once
// The on-disk form of a vault's full-text index: the stamp that names the
// schema version, the document each note becomes, and its content hash.
//
// Each note is one engine document: its id as a boolean term (see `id_term`)
// and as the document data; its searchable texts as lower-case word terms
// with positions; its content hash and secure flag as values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace search {

inline constexpr int kSchemaVersion = 2;
inline constexpr std::string_view kStampFile = "velkin-search-meta.json";
inline constexpr std::string_view kStampText = R"({"schemaVersion":2})";

// Value slots of a document (numbered after the schema's field order:
// 0 id, 1 all, 2 hash, 3 secure). The id is a value rather than document
// data: the engine compresses every data record it stores, which costs more
// than the rest of adding a short note. Documents written before kept the
// id as their data; `stored_id` reads either.
inline constexpr unsigned kIdSlot = 0;
inline constexpr unsigned kHashSlot = 2;
inline constexpr unsigned kSecureSlot = 3;

// One note handed in by the vault store.
struct IndexDoc {
  std::string id;     // the note id
  std::string text1;  // title
  std::string text2;  // body
  std::string text3;  // selected front-matter lines, then the aliases
  bool secure = false;
};

// A note as the index reads it: views of texts its caller keeps alive and
// unchanged for the call, so the vault store hands in the texts it holds
// instead of copying tens of megabytes of note bodies for one pass.
struct NoteText {
  std::string_view id;
  std::string_view text1;
  std::string_view text2;
  std::string_view text3;
  bool secure = false;
};

// Views of `docs`, which must outlive them.
NoteText note_text(const IndexDoc& doc);
std::vector<NoteText> note_texts(std::span<const IndexDoc> docs);

// FNV-1a 64 over text1, 0x00, text2, 0x00, text3 and a final 1 or 0 byte for
// the secure flag. The id is not part of it.
std::uint64_t content_hash(const NoteText& doc);
std::uint64_t content_hash(const IndexDoc& doc);
// The same for many notes at once, faster than one by one.
std::vector<std::uint64_t> content_hashes(std::span<const NoteText> docs);
std::vector<std::uint64_t> content_hashes(std::span<const IndexDoc> docs);

// The boolean term that names a note's document. Word terms are lower case,
// so an upper-case first letter keeps the two apart. Ids too long for one
// engine term keep a prefix and a hash of the whole id.
std::string id_term(std::string_view id);
bool is_word_term(std::string_view term);

// 8 bytes, big-endian.
std::string encode_u64(std::uint64_t value);
std::optional<std::uint64_t> decode_u64(std::string_view bytes);

// True when the folder's stamp is a JSON object whose "schemaVersion" is the
// non-negative integer 2 (2.0, "2" and -2 do not count); other members are
// allowed.
bool stamp_is_current(const std::filesystem::path& dir);

// Writes the stamp; "write search stamp: {}" on failure.
base::Status write_stamp(const std::filesystem::path& dir);

}  // namespace search
