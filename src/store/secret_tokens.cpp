#include "store/secret_tokens.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"
#include "store/secret_char_classes.h"
#include "store/secret_siphash.h"

namespace store::secret {
namespace {

constexpr std::size_t kWindow = 5;
constexpr std::size_t kMinWindowCodePoints = 24;

// The code point at `pos` of valid UTF-8, advancing `pos`.
inline char32_t decode(const unsigned char* p, std::size_t& pos) {
  unsigned char c = p[pos];
  if (c < 0x80) {
    ++pos;
    return c;
  }
  if (c < 0xE0) {
    char32_t cp = (char32_t{c} & 0x1F) << 6 | (p[pos + 1] & 0x3F);
    pos += 2;
    return cp;
  }
  if (c < 0xF0) {
    char32_t cp = (char32_t{c} & 0x0F) << 12 | (char32_t{p[pos + 1]} & 0x3F) << 6 | (p[pos + 2] & 0x3F);
    pos += 3;
    return cp;
  }
  char32_t cp = (char32_t{c} & 0x07) << 18 | (char32_t{p[pos + 1]} & 0x3F) << 12 |
                (char32_t{p[pos + 2]} & 0x3F) << 6 | (p[pos + 3] & 0x3F);
  pos += 4;
  return cp;
}

struct Token {
  std::size_t start, end;  // byte range in the scanned text
  std::size_t code_points;
};

// Each maximal run of token characters holds at most one token: it starts at
// the run's first letter or number (apostrophes and hyphens before it cannot
// start one) and, being greedy, reaches the end of the run. A later start in
// the same run would be shorter still, so a run too short there holds none.
// `valid` must be valid UTF-8.
template <class Visit>
void for_each_token(std::string_view valid, Visit&& visit) {
  const CharClasses& classes = CharClasses::get();
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const std::size_t n = valid.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t start = pos;
    if (!classes.is_token_start(decode(p, pos))) continue;
    std::size_t count = 1;
    std::size_t end = pos;
    while (end < n) {
      std::size_t next = end;
      if (!classes.is_token_char(decode(p, next))) break;
      end = next;
      ++count;
    }
    if (count >= 3) visit(Token{start, end, count});
    pos = end;
  }
}

// Full Unicode lower-case mapping of the whole text (root locale).
std::string lower_full(std::string_view valid) {
  std::string out;
  out.reserve(valid.size() + valid.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return base::to_lower(valid);
  return out;
}

// Lower-cased tokens in one sweep: ASCII is classified and lower-cased
// sixteen bytes at a time where the processor allows (the ASCII token
// characters are exactly the letters, digits, apostrophe and hyphen-minus)
// and through a byte table otherwise; other code points go through the
// class bitmaps and the table of simple lower-case mappings. The tokens go
// straight into one buffer, joined by single spaces, so that every
// five-token window is one slice of it and no token is allocated on its own.
constexpr unsigned char kStart = 1, kChar = 2, kNonAscii = 4;

// Classes of every byte: the token classes for ASCII, kNonAscii for the
// bytes of longer sequences.
struct ByteTable {
  unsigned char cls[256];
};

const ByteTable& byte_table() {
  static const ByteTable table = [] {
    const CharClasses& classes = CharClasses::get();
    ByteTable t{};
    for (char32_t c = 0; c < 256; ++c) {
      if (c >= 0x80) {
        t.cls[c] = kNonAscii;
      } else {
        t.cls[c] = static_cast<unsigned char>((classes.is_token_start(c) ? kStart : 0) |
                                              (classes.is_token_char(c) ? kChar : 0));
      }
    }
    return t;
  }();
  return table;
}

#if defined(__SSE2__)
// Sixteen bytes at a time. Signed compares keep the bytes of longer
// sequences (0x80 and up, negative) out of every ASCII range.
struct Ascii16 {
  __m128i v;
  explicit Ascii16(const unsigned char* p) : v(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}

  static __m128i in_range(__m128i x, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
  }
  __m128i letters_digits() const {
    return _mm_or_si128(in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'), in_range(v, '0', '9'));
  }
  // Bit i set when byte i may start a token or is not ASCII.
  unsigned starts_or_non_ascii() const { return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letters_digits(), v))); }
  // Bit i set when byte i is an ASCII token character.
  unsigned token_chars() const {
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letters_digits(), marks)));
  }
  __m128i lowered() const { return _mm_add_epi8(v, _mm_and_si128(in_range(v, 'A', 'Z'), _mm_set1_epi8(0x20))); }
};
#endif

// The first position from `pos` that is not an ASCII byte unable to start a
// token.
inline std::size_t skip_to_start(const unsigned char* p, std::size_t pos, std::size_t n, const unsigned char* cls) {
#if defined(__SSE2__)
  for (; pos + 16 <= n; pos += 16) {
    if (unsigned m = Ascii16(p + pos).starts_or_non_ascii()) return pos + static_cast<std::size_t>(std::countr_zero(m));
  }
#endif
  while (pos < n && !(cls[p[pos]] & (kStart | kNonAscii))) ++pos;
  return pos;
}

// Copies the run of ASCII token characters at `pos` to `q` (lower-cased when
// `kLower`), advancing `q`; returns the end of the run. `q` must have 16
// bytes of room past the run.
template <bool kLower>
inline std::size_t copy_ascii_run(const unsigned char* p, std::size_t pos, std::size_t n, const unsigned char* cls,
                                  char*& q) {
#if defined(__SSE2__)
  for (; pos + 16 <= n;) {
    const Ascii16 bytes(p + pos);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), kLower ? bytes.lowered() : bytes.v);
    const unsigned stop = ~bytes.token_chars() & 0xFFFF;
    const std::size_t run = stop ? static_cast<std::size_t>(std::countr_zero(stop)) : 16;
    q += run;
    pos += run;
    if (run < 16) return pos;
  }
#endif
  for (; pos < n && (cls[p[pos]] & kChar); ++pos) {
    const unsigned char c = p[pos];
    *q++ = static_cast<char>(kLower && static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c);
  }
  return pos;
}

inline char* put_utf8(char* q, char32_t cp) {
  if (cp < 0x80) {
    *q++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *q++ = static_cast<char>(0xC0 | (cp >> 6));
    *q++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *q++ = static_cast<char>(0xE0 | (cp >> 12));
    *q++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *q++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *q++ = static_cast<char>(0xF0 | (cp >> 18));
    *q++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *q++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *q++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return q;
}

// The full lower-case mapping differs from the code-point-by-code-point one
// only for capital I with dot above (which gains a combining mark that is no
// token character) and for capital sigma (whose form depends on the letters
// around it, possibly beyond the token). Texts without either can be
// tokenized first and lower-cased token by token, which is much cheaper.
inline bool needs_full_lowering(char32_t cp) { return cp == 0x130 || cp == 0x3A3; }

// The bytes `lowered_tokens` may write for `n` bytes of text: a lower-cased
// code point of two or more bytes takes at most four, so at most twice its
// bytes, each separating space stands for at least one byte between two
// tokens, and sixteen-byte stores may reach 16 bytes past the end.
constexpr std::size_t joined_capacity(std::size_t n) { return 2 * n + 32; }

// Writes the tokens of `valid` into `out`, joined by single spaces, lower-
// cased code point by code point when `kLower`, and calls
// `on_token(start, end, code_points)` with each token's range in `out`.
// With `kLower`, stops and answers false at the first code point that needs
// the full mapping (the caller then lower-cases the whole text first).
template <bool kLower, class OnToken>
bool lowered_tokens(std::string_view valid, char* out, OnToken&& on_token) {
  const CharClasses& classes = CharClasses::get();
  const unsigned char* const cls = byte_table().cls;
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const std::size_t n = valid.size();
  char* w = out;  // end of the joined tokens so far
  std::size_t pos = 0;
  while (pos < n) {
    pos = skip_to_start(p, pos, n, cls);
    if (pos == n) break;
    // A token would start here, after a space unless it is the first.
    char* const t = w == out ? w : w + 1;
    char* q = t;
    std::size_t count = 0;
    if (p[pos] >= 0x80) {
      const std::size_t from = pos;
      const char32_t cp = decode(p, pos);
      if (kLower && needs_full_lowering(cp)) return false;
      if (!classes.is_token_start(cp)) continue;
      if constexpr (kLower) {
        q = put_utf8(q, classes.simple_lower(cp));
      } else {
        std::memcpy(q, p + from, pos - from);
        q += pos - from;
      }
      count = 1;
    }
    for (;;) {
      // A run of ASCII token characters (the first one a token start).
      const std::size_t run = copy_ascii_run<kLower>(p, pos, n, cls, q);
      count += run - pos;
      pos = run;
      if (pos == n || p[pos] < 0x80) break;
      std::size_t next = pos;
      const char32_t cp = decode(p, next);
      if (kLower && needs_full_lowering(cp)) return false;
      if (!classes.is_token_char(cp)) break;
      if constexpr (kLower) {
        q = put_utf8(q, classes.simple_lower(cp));
      } else {
        std::memcpy(q, p + pos, next - pos);
        q += next - pos;
      }
      pos = next;
      ++count;
    }
    if (count >= 3) {
      if (t != w) *w = ' ';
      on_token(static_cast<std::size_t>(t - out), static_cast<std::size_t>(q - out), count);
      w = q;
    }
  }
  return true;
}

// Room for the joined tokens: a per-thread buffer reused from call to call
// for texts up to a notes' usual size, a buffer of its own for larger ones
// (so no thread keeps a large buffer alive).
class JoinedBuffer {
 public:
  explicit JoinedBuffer(std::size_t size) {
    if (size > kReused) {
      own_ = std::make_unique_for_overwrite<char[]>(size);
      data_ = own_.get();
    } else if (!reused_in_use_) {
      reused_in_use_ = true;
      holds_reused_ = true;
      if (!reused_) reused_ = std::make_unique_for_overwrite<char[]>(kReused);
      data_ = reused_.get();
    } else {
      own_ = std::make_unique_for_overwrite<char[]>(size);
      data_ = own_.get();
    }
  }
  ~JoinedBuffer() {
    if (holds_reused_) reused_in_use_ = false;
  }
  JoinedBuffer(const JoinedBuffer&) = delete;
  JoinedBuffer& operator=(const JoinedBuffer&) = delete;
  char* data() const { return data_; }

 private:
  static constexpr std::size_t kReused = 256 * 1024;
  static thread_local std::unique_ptr<char[]> reused_;
  static thread_local bool reused_in_use_;
  std::unique_ptr<char[]> own_;
  char* data_ = nullptr;
  bool holds_reused_ = false;
};

thread_local std::unique_ptr<char[]> JoinedBuffer::reused_;
thread_local bool JoinedBuffer::reused_in_use_ = false;

// Hashes every window of at least kMinWindowCodePoints as its last token
// arrives, remembering only the last kWindow tokens.
class WindowHasher {
 public:
  WindowHasher(const char* joined, std::vector<std::uint64_t>& out) : joined_(joined), out_(out) {}

  void operator()(std::size_t start, std::size_t end, std::size_t code_points) {
    const std::size_t slot = seen_ % kWindow;
    window_code_points_ += code_points - (seen_ >= kWindow ? code_points_[slot] : 0);
    start_[slot] = start;
    code_points_[slot] = code_points;
    ++seen_;
    if (seen_ < kWindow || window_code_points_ + (kWindow - 1) < kMinWindowCodePoints) return;
    const std::size_t first = start_[seen_ % kWindow];
    out_.push_back(siphash13_text(std::string_view(joined_ + first, end - first)));
  }

 private:
  const char* joined_;
  std::vector<std::uint64_t>& out_;
  std::size_t start_[kWindow] = {};
  std::size_t code_points_[kWindow] = {};
  std::size_t window_code_points_ = 0;
  std::size_t seen_ = 0;
};

}  // namespace

void init_token_pattern() { CharClasses::get(); }

std::vector<std::string> word_tokens(std::string_view text) {
  std::string repaired;
  std::string_view valid = valid_utf8(text, repaired);
  std::vector<std::string> out;
  for_each_token(valid, [&](const Token& t) { out.emplace_back(valid.substr(t.start, t.end - t.start)); });
  return out;
}

std::uint64_t window_fingerprint(std::string_view joined) { return siphash13_text(joined); }

std::vector<std::uint64_t> token_fingerprints_of_valid(std::string_view valid) {
  std::vector<std::uint64_t> out;
  // Roughly one window per eight bytes of prose, to spare most regrowth.
  out.reserve(valid.size() / 8 + 1);
  JoinedBuffer joined(joined_capacity(valid.size()));
  WindowHasher hasher(joined.data(), out);
  if (lowered_tokens<true>(valid, joined.data(), hasher)) return out;
  // A capital I with dot above or a capital sigma: lower-case the whole text
  // with the full mapping, then tokenize that as it is.
  out.clear();
  const std::string lowered = lower_full(valid);
  JoinedBuffer lowered_joined(joined_capacity(lowered.size()));
  WindowHasher again(lowered_joined.data(), out);
  lowered_tokens<false>(lowered, lowered_joined.data(), again);
  return out;
}

std::vector<std::uint64_t> token_fingerprints(std::string_view text) {
  std::string repaired;
  return token_fingerprints_of_valid(valid_utf8(text, repaired));
}

}  // namespace store::secret
