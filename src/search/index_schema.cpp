/*
 * Turns notes into the values the index stores and keeps the stamp that tells whether a folder
 * fits this schema. Content hashes are computed for one note or for a whole list, and both ways
 * must feed the same bytes in the same order, or equal notes would get different hashes. Hashes
 * are stored as fixed eight-byte strings, and ids as terms that cannot be confused with words. The
 * stamp is checked before a database is opened and written after one has been created.
 */
#include "search/index_schema.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "base/fnv1a.h"
#include "base/random.h"
#include "base/strict_json.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/readers.h"

namespace search {

namespace {

// Engine terms are limited to a little under 256 bytes.
constexpr std::size_t kMaxIdTermBytes = 200;

std::string errno_text(int err) { return std::strerror(err); }

// Writes `bytes` to a temporary sibling, flushes it and renames it over
// `target`, so a crash never leaves a half-written stamp.
base::Status write_whole_file(const std::filesystem::path& target, std::string_view bytes) {
  // A sibling in the same folder keeps the rename within one file system, where it replaces the
  // target in one step.
  std::filesystem::path temp = target.parent_path() / (".velkin-stamp-" + base::random_alnum(10));
  platform::files::FileSystem& files = platform::files::real_file_system();
  auto fd = files.create_exclusive(AT_FDCWD, temp.c_str(), O_WRONLY | O_CLOEXEC, 0644);
  if (!fd) return base::fail(errno_text(fd.error()));
  if (int err = platform::files::write_all(*fd, bytes, files); err != 0) {
    files.close(*fd);
    files.unlink(AT_FDCWD, temp.c_str());
    return base::fail(errno_text(err));
  }
  // The flush must come before the rename, or a crash could leave the final name on bytes that
  // never reached the disk. If either step fails, the temporary file is removed and the old stamp
  // stays.
  int err = platform::files::sync_descriptor(*fd, files);
  files.close(*fd);
  if (err == 0) err = files.rename(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str());
  if (err != 0) {
    files.unlink(AT_FDCWD, temp.c_str());
    return base::fail(errno_text(err));
  }
  return {};
}

}  // namespace

NoteText note_text(const IndexDoc& doc) { return NoteText{doc.id, doc.text1, doc.text2, doc.text3, doc.secure}; }

std::vector<NoteText> note_texts(std::span<const IndexDoc> docs) {
  std::vector<NoteText> out;
  out.reserve(docs.size());
  for (const IndexDoc& doc : docs) out.push_back(note_text(doc));
  return out;
}

// The zero bytes mark where each text ends: without them "ab" + "c" and "a" + "bc" would hash
// alike. The secure flag is hashed as a last byte, so changing it alone changes the hash. The id
// is not part of it. `hash_range` repeats this sequence and must be changed along with it.
std::uint64_t content_hash(const NoteText& doc) {
  static constexpr char kZero[1] = {'\0'};
  std::uint64_t h = base::fnv1a64(doc.text1);
  h = base::fnv1a64_update(h, std::string_view(kZero, 1));
  h = base::fnv1a64_update(h, doc.text2);
  h = base::fnv1a64_update(h, std::string_view(kZero, 1));
  h = base::fnv1a64_update(h, doc.text3);
  const char flag = doc.secure ? '\1' : '\0';
  return base::fnv1a64_update(h, std::string_view(&flag, 1));
}

std::uint64_t content_hash(const IndexDoc& doc) { return content_hash(note_text(doc)); }

namespace {

// Hashes docs[from, to) into out[from, to).
void hash_range(std::span<const NoteText> docs, std::size_t from, std::size_t to, std::vector<std::uint64_t>& out) {
  static constexpr char kZero[1] = {'\0'};
  for (std::size_t i = from; i < to; ++i) {
    // `out[i]` carries the running hash of note i from one stage to the next: first the title and
    // its separator, then the body, then the rest.
    out[i] = base::fnv1a64_update(base::fnv1a64(docs[i].text1), std::string_view(kZero, 1));
  }
  // FNV-1a is one long dependency chain per text; running four bodies side by
  // side lets the multiplications overlap. Bodies of similar length are
  // grouped so that most bytes run four at a time.
  std::vector<std::uint32_t> order;
  order.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) order.push_back(static_cast<std::uint32_t>(i));
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return docs[a].text2.size() < docs[b].text2.size(); });
  const std::size_t count = order.size();
  std::size_t g = 0;
  for (; g + 4 <= count; g += 4) {
    std::string_view t[4];
    std::uint64_t h[4];
    for (int k = 0; k < 4; ++k) {
      t[k] = docs[order[g + k]].text2;
      h[k] = out[order[g + k]];
    }
    const std::size_t common = t[0].size();  // the shortest, by the sort
    const auto* p0 = reinterpret_cast<const unsigned char*>(t[0].data());
    const auto* p1 = reinterpret_cast<const unsigned char*>(t[1].data());
    const auto* p2 = reinterpret_cast<const unsigned char*>(t[2].data());
    const auto* p3 = reinterpret_cast<const unsigned char*>(t[3].data());
    for (std::size_t i = 0; i < common; ++i) {
      // Has to remain the same step as in `base::fnv1a64_update`, which continues these values
      // over the tails.
      h[0] = (h[0] ^ p0[i]) * base::kFnv1a64Prime;
      h[1] = (h[1] ^ p1[i]) * base::kFnv1a64Prime;
      h[2] = (h[2] ^ p2[i]) * base::kFnv1a64Prime;
      h[3] = (h[3] ^ p3[i]) * base::kFnv1a64Prime;
    }
    // Bodies of 10, 12, 15 and 40 bytes share the first 10; the remaining 0, 2, 5 and 30 bytes are
    // hashed one text at a time.
    for (int k = 0; k < 4; ++k) out[order[g + k]] = base::fnv1a64_update(h[k], t[k].substr(common));
  }
  // The up to three notes left over from the groups of four, which are the longest bodies of the
  // range.
  for (; g < count; ++g) out[order[g]] = base::fnv1a64_update(out[order[g]], docs[order[g]].text2);
  for (std::size_t i = from; i < to; ++i) {
    std::uint64_t h = base::fnv1a64_update(out[i], std::string_view(kZero, 1));
    h = base::fnv1a64_update(h, docs[i].text3);
    const char flag = docs[i].secure ? '\1' : '\0';
    out[i] = base::fnv1a64_update(h, std::string_view(&flag, 1));
  }
}

}  // namespace

std::vector<std::uint64_t> content_hashes(std::span<const NoteText> docs) {
  std::vector<std::uint64_t> out(docs.size());
  std::size_t bytes = 0;
  for (const NoteText& doc : docs) bytes += doc.text2.size();
  // Large lists are split over a few threads; each part is independent.
  constexpr std::size_t kBytesPerThread = 2 << 20;
  // One thread per full 2 MiB of body text, at most four: 5 MiB gives two on a machine with enough
  // cores. The inner `max` is there because `hardware_concurrency` may return 0.
  const std::size_t threads = std::min<std::size_t>(
      {4, std::max(1u, std::thread::hardware_concurrency()), std::max<std::size_t>(1, bytes / kBytesPerThread)});
  if (threads <= 1) {
    hash_range(docs, 0, docs.size(), out);
    return out;
  }
  std::vector<std::thread> workers;
  // Rounded up so that no note is left out: ten notes on four threads make parts of 3, 3, 3 and 1.
  // The calling thread takes the first part itself.
  const std::size_t per = (docs.size() + threads - 1) / threads;
  for (std::size_t from = per; from < docs.size(); from += per) {
    // `out` already has its full size and each worker writes only its own range, so no lock is
    // needed. `std::ref` is required because a thread copies its arguments.
    workers.emplace_back(hash_range, docs, from, std::min(docs.size(), from + per), std::ref(out));
  }
  hash_range(docs, 0, std::min(docs.size(), per), out);
  for (std::thread& worker : workers) worker.join();
  return out;
}

std::vector<std::uint64_t> content_hashes(std::span<const IndexDoc> docs) {
  const std::vector<NoteText> texts = note_texts(docs);
  return content_hashes(std::span<const NoteText>(texts));
}

// Ids of up to 200 bytes are used whole after a "Q". A longer one keeps its first 180 bytes, and a
// hash of the full id is added so that long ids with the same beginning still get different terms
// while staying under the engine's limit.
std::string id_term(std::string_view id) {
  std::string term;
  term.reserve(kMaxIdTermBytes + 2);
  if (id.size() <= kMaxIdTermBytes) {
    term.push_back('Q');
    term.append(id);
    return term;
  }
  term.append("QL");
  term.append(id.substr(0, kMaxIdTermBytes - 20));
  term.push_back('#');
  term.append(base::hex16(base::fnv1a64(id)));
  return term;
}

// A first letter from A to Z is reserved for terms that are not words, so a word indexed with an
// ASCII capital in front would be left out of the vocabulary.
bool is_word_term(std::string_view term) { return !term.empty() && !(term[0] >= 'A' && term[0] <= 'Z'); }

// Most significant byte first, so 258 becomes six zero bytes, then 1 and 2, and byte order equals
// number order.
std::string encode_u64(std::uint64_t value) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return out;
}

// Anything but eight bytes gives none, including the empty string the engine returns for an unset
// slot. Reading the bytes as unsigned keeps values from 0x80 up from being sign-extended.
std::optional<std::uint64_t> decode_u64(std::string_view bytes) {
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned char c : bytes) value = (value << 8) | c;
  return value;
}

// A missing, unreadable or malformed stamp counts as not current, just like another version
// number. The answer matters: on false, `open_index` wipes the folder and builds it anew.
bool stamp_is_current(const std::filesystem::path& dir) {
  auto text = platform::files::read_file_bytes(dir / kStampFile);
  if (!text) return false;
  auto parsed = base::parse_strict(*text);
  if (!parsed || !parsed->is_object()) return false;
  auto it = parsed->find("schemaVersion");
  if (it == parsed->end() || !it->is_number_unsigned()) return false;
  return it->get<std::uint64_t>() == static_cast<std::uint64_t>(kSchemaVersion);
}

// The text written here has to satisfy `stamp_is_current`; otherwise each open would wipe the
// index again.
base::Status write_stamp(const std::filesystem::path& dir) {
  if (auto written = write_whole_file(dir / kStampFile, kStampText); !written) {
    return base::fail(fmt::format("write search stamp: {}", written.error()));
  }
  return {};
}

}  // namespace search
