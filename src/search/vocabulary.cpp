#include "search/vocabulary.h"

#include "search/cache_file.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "base/unicode.h"

namespace search {

namespace {

template <class View>
bool same(View a, View b) {
  return a == b;
}

template <class View>
bool within_one(View a, View b) {
  if (a.size() < b.size()) std::swap(a, b);
  const std::size_t la = a.size(), lb = b.size();
  if (la - lb > 1) return false;
  std::size_t i = 0;
  while (i < lb && a[i] == b[i]) ++i;
  if (i == lb) return true;  // equal, or one trailing insertion
  if (la == lb) {
    // Substitution at i, or transposition of i and i+1.
    if (same(a.substr(i + 1), b.substr(i + 1))) return true;
    return i + 1 < la && a[i] == b[i + 1] && a[i + 1] == b[i] && same(a.substr(i + 2), b.substr(i + 2));
  }
  // a has one extra code point at i.
  return same(a.substr(i + 1), b.substr(i));
}

}  // namespace

bool within_one_edit(std::u32string_view a, std::u32string_view b) { return within_one(a, b); }
bool within_one_edit(std::string_view a, std::string_view b) { return within_one(a, b); }

void Vocabulary::clear() {
  buffer_.clear();
  entries_.clear();
  by_length_.clear();
  present_.clear();
  present_complete_ = true;
  stale_ = 0;
}

void Vocabulary::ensure_present() const {
  if (present_complete_) return;
  present_.reserve(entries_.size());
  for (std::uint32_t i = 0; i < entries_.size(); ++i) present_.emplace(term(i), i);
  present_complete_ = true;
}

bool Vocabulary::contains(std::string_view term) const {
  ensure_present();
  return present_.contains(std::string(term));
}

std::optional<std::uint32_t> Vocabulary::find(const std::string& term) const {
  ensure_present();
  auto it = present_.find(term);
  if (it == present_.end()) return std::nullopt;
  return it->second;
}

void Vocabulary::add(std::string_view term) {
  if (term.empty() || term.size() > 0xFFFF) return;
  ensure_present();
  auto [it, inserted] = present_.emplace(term, static_cast<std::uint32_t>(entries_.size()));
  if (!inserted) return;
  add_new(term);
  present_complete_ = true;
}

void Vocabulary::add_new(std::string_view term) {
  if (term.empty() || term.size() > 0xFFFF) return;
  present_complete_ = false;
  Entry entry{static_cast<std::uint32_t>(buffer_.size()), static_cast<std::uint16_t>(term.size()), 0, true};
  for (unsigned char c : term) entry.ascii = entry.ascii && c < 0x80;
  entry.code_points = static_cast<std::uint16_t>(entry.ascii ? term.size() : base::code_point_count(term));
  buffer_.append(term);
  buffer_.push_back('\0');
  auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(entry);
  file_by_length(index);
}

namespace {

using cache_bytes::get;
using cache_bytes::put;

// offset, bytes, code points, ASCII flag.
constexpr std::size_t kEntryBytes = 4 + 2 + 2 + 4;

}  // namespace

namespace {

// The first two and the last two bytes of a word, packed.
std::uint32_t ends_of(std::string_view word) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(word[i])); };
  const std::size_t n = word.size();
  if (n < 2) return n == 1 ? byte(0) << 24 | byte(0) : 0;
  return byte(0) << 24 | byte(1) << 16 | byte(n - 2) << 8 | byte(n - 1);
}

// Whether a word whose ends are `candidate` may lie within one edit of a
// word of four or more code points whose ends are `needle`.
bool ends_allow_one_edit(std::uint32_t candidate, std::uint32_t needle) {
  const std::uint32_t x = candidate ^ needle;
  return (x & 0xFFFF0000u) == 0 || (x & 0xFFFFu) == 0 || (x & 0xFF0000FFu) == 0;
}

// The first place of `needle` (two bytes or more) in hay[0, n), or null:
// sixteen places at a time are tested on the needle's first and last byte,
// and only those that pass are compared whole.
const char* find_bytes(const char* hay, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  if (n < m) return nullptr;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (std::memcmp(hay + i + bit + 1, needle.data() + 1, m - 2) == 0) return hay + i + bit;
      mask &= mask - 1;
    }
  }
#endif
  return static_cast<const char*>(::memmem(hay + i, n - i, needle.data(), m));
}

}  // namespace

void Vocabulary::file_by_length(std::uint32_t index) {
  const Entry& e = entries_[index];
  if (by_length_.size() <= e.code_points) by_length_.resize(e.code_points + 1);
  by_length_[e.code_points].index.push_back(index);
  by_length_[e.code_points].ends.push_back(ends_of(term(index)));
}

std::string Vocabulary::serialize() const {
  std::string out;
  out.reserve(16 + entries_.size() * kEntryBytes + buffer_.size());
  put(out, static_cast<std::uint64_t>(entries_.size()));
  put(out, static_cast<std::uint64_t>(buffer_.size()));
  for (const Entry& e : entries_) {
    put(out, e.offset);
    put(out, e.bytes);
    put(out, e.code_points);
    put(out, static_cast<std::uint32_t>(e.ascii ? 1 : 0));
  }
  out.append(buffer_);
  return out;
}

bool Vocabulary::restore(std::string_view bytes) {
  clear();
  if (bytes.size() < 16) return false;
  const std::uint64_t count = get<std::uint64_t>(bytes.data());
  const std::uint64_t buffer_bytes = get<std::uint64_t>(bytes.data() + 8);
  if (count > (bytes.size() - 16) / kEntryBytes || buffer_bytes != bytes.size() - 16 - count * kEntryBytes ||
      buffer_bytes > 0xFFFFFFFFu) {
    return false;
  }
  const char* at = bytes.data() + 16;
  const std::string_view buffer = bytes.substr(16 + count * kEntryBytes);
  entries_.reserve(count);
  // Every entry must follow the one before and end at its NUL, as `add`
  // lays them out: the search code relies on it.
  std::uint64_t expected = 0;
  for (std::uint64_t i = 0; i < count; ++i, at += kEntryBytes) {
    Entry e{get<std::uint32_t>(at), get<std::uint16_t>(at + 4), get<std::uint16_t>(at + 6),
            get<std::uint32_t>(at + 8) != 0};
    if (e.offset != expected || e.bytes == 0 || e.code_points == 0 || e.code_points > e.bytes ||
        (e.ascii && e.code_points != e.bytes) || e.offset + e.bytes >= buffer.size() ||
        buffer[e.offset + e.bytes] != '\0') {
      clear();
      return false;
    }
    expected = std::uint64_t{e.offset} + e.bytes + 1;
    entries_.push_back(e);
  }
  if (expected != buffer.size()) {
    clear();
    return false;
  }
  buffer_.assign(buffer);
  std::vector<std::size_t> lengths;
  for (const Entry& e : entries_) {
    if (lengths.size() <= e.code_points) lengths.resize(e.code_points + 1);
    ++lengths[e.code_points];
  }
  by_length_.resize(lengths.size());
  for (std::size_t l = 0; l < lengths.size(); ++l) {
    by_length_[l].index.reserve(lengths[l]);
    by_length_[l].ends.reserve(lengths[l]);
  }
  for (std::uint32_t i = 0; i < entries_.size(); ++i) file_by_length(i);
  present_complete_ = entries_.empty();
  return true;
}

std::string_view Vocabulary::term(std::uint32_t index) const {
  const Entry& e = entries_[index];
  return std::string_view(buffer_).substr(e.offset, e.bytes);
}

void Vocabulary::containing(std::string_view needle, std::vector<std::uint32_t>& out) const {
  if (needle.empty() || entries_.empty()) return;
  const char* base = buffer_.data();
  const char* end = base + buffer_.size();
  const char* at = base;
  // Entries are laid out in index order, so the entry of a hit is found by
  // walking forward from the previous one.
  std::uint32_t index = 0;
  const auto count = static_cast<std::uint32_t>(entries_.size());
  while (at < end) {
    const void* hit = needle.size() == 1 ? std::memchr(at, needle[0], static_cast<std::size_t>(end - at))
                                         : find_bytes(at, static_cast<std::size_t>(end - at), needle);
    if (hit == nullptr) break;
    auto offset = static_cast<std::uint32_t>(static_cast<const char*>(hit) - base);
    if (offset - entries_[index].offset > 4096) {
      // Far ahead: binary search instead of walking.
      auto it = std::upper_bound(entries_.begin() + index, entries_.end(), offset,
                                 [](std::uint32_t off, const Entry& e) { return off < e.offset; });
      index = static_cast<std::uint32_t>(it - entries_.begin()) - 1;
    } else {
      while (index + 1 < count && entries_[index + 1].offset <= offset) ++index;
    }
    out.push_back(index);
    // Terms hold no NUL, so a match never spans two terms; go to the next one.
    at = base + entries_[index].offset + entries_[index].bytes + 1;
    if (index + 1 < count) ++index;
  }
}

void Vocabulary::within_one_edit(std::string_view needle, std::vector<std::uint32_t>& out) const {
  bool needle_ascii = true;
  for (unsigned char c : needle) needle_ascii = needle_ascii && c < 0x80;
  std::u32string wide;
  std::size_t pos = 0;
  while (pos < needle.size()) wide.push_back(base::next_code_point(needle, pos));
  const std::size_t len = wide.size();
  std::u32string scratch;
  const bool by_ends = len >= 4;
  const std::uint32_t needle_ends = ends_of(needle);
  for (std::size_t l = len > 0 ? len - 1 : 0; l <= len + 1 && l < by_length_.size(); ++l) {
    const LengthBucket& bucket = by_length_[l];
    for (std::size_t k = 0; k < bucket.index.size(); ++k) {
      if (by_ends && !ends_allow_one_edit(bucket.ends[k], needle_ends)) continue;
      const std::uint32_t index = bucket.index[k];
      const Entry& e = entries_[index];
      std::string_view candidate = std::string_view(buffer_).substr(e.offset, e.bytes);
      // One edit leaves at most two code points (8 bytes) outside the common
      // byte prefix and suffix; most candidates fail this before decoding.
      const std::size_t shorter = std::min(candidate.size(), needle.size());
      std::size_t prefix = 0;
      while (prefix < shorter && candidate[prefix] == needle[prefix]) ++prefix;
      std::size_t suffix = 0;
      while (suffix < shorter - prefix &&
             candidate[candidate.size() - 1 - suffix] == needle[needle.size() - 1 - suffix]) {
        ++suffix;
      }
      if (std::max(candidate.size(), needle.size()) - prefix - suffix > 8) continue;
      bool hit;
      if (needle_ascii && e.ascii) {
        hit = search::within_one_edit(candidate, needle);
      } else {
        scratch.clear();
        std::size_t at = 0;
        while (at < candidate.size()) scratch.push_back(base::next_code_point(candidate, at));
        hit = search::within_one_edit(std::u32string_view(scratch), std::u32string_view(wide));
      }
      if (hit) out.push_back(index);
    }
  }
  std::sort(out.begin(), out.end());
}

}  // namespace search
