#pragma once
// FNV-1a, 64 bits: the hash behind revisions and content fingerprints.
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

// Continues a running hash with more bytes, so a hash can span several parts.
constexpr std::uint64_t fnv1a64_update(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnv1a64Prime;
  }
  return hash;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes) { return fnv1a64_update(kFnv1a64Offset, bytes); }

// 16 lower-case hexadecimal digits.
std::string hex16(std::uint64_t value);

}  // namespace base
