/*
 * Computes SipHash-1-3 in one pass over the bytes, without copying them. Both public functions go
 * through `hash`: it seeds the four state words from the key, compresses the whole 8-byte words,
 * then a last word that carries the leftover bytes and the length. The text form differs only by a
 * virtual 0xFF byte after the input.
 */
#include "store/secret_siphash.h"

#include <bit>
#include <cstring>

namespace store::secret {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p) {
  std::uint64_t m;
  std::memcpy(&m, p, 8);
  // The hash reads words as little-endian, so big-endian machines swap to get the same
  // fingerprints.
  if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
  return m;
}

// Hashes `bytes` and, when `terminated`, one more 0xFF byte.
std::uint64_t hash(std::string_view bytes, bool terminated, std::uint64_t k0, std::uint64_t k1) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const std::size_t whole = size & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i));
  std::uint64_t tail = 0;
  std::size_t tail_len = size - whole;
  for (std::size_t i = 0; i < tail_len; ++i) tail |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  if (terminated) {
    // With 7 leftover bytes the 0xFF fills the word, which is compressed here; the final word then
    // holds only the length, 8 for a 7-byte text.
    tail |= std::uint64_t{0xff} << (8 * tail_len);
    if (++tail_len == 8) {
      s.compress(tail);
      tail = 0;
    }
  }
  const std::uint64_t total = size + (terminated ? 1 : 0);
  s.compress(tail | (total & 0xff) << 56);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  return hash(bytes, false, k0, k1);
}

std::uint64_t siphash13_text(std::string_view bytes) { return hash(bytes, true, 0, 0); }

}  // namespace store::secret
