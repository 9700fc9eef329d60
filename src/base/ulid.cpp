/*
 * Builds and checks ULIDs by packing time and randomness into one 128-bit integer and writing it
 * out five bits at a time.
 */
#include "base/ulid.h"

#include "base/random.h"

namespace base {
namespace {
// The position is the digit's value; I, L, O and U are absent.
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
}

std::string encode_ulid(std::uint64_t unix_ms, const unsigned char (&random)[10]) {
  // 128 bits: time in the top 48, randomness in the low 80.
  unsigned __int128 value = static_cast<unsigned __int128>(unix_ms & 0xFFFFFFFFFFFFULL) << 80;
  for (int i = 0; i < 10; ++i) {
    // random[0] lands in bits 72 to 79 and random[9] in bits 0 to 7.
    value |= static_cast<unsigned __int128>(random[i]) << (8 * (9 - i));
  }
  std::string out(26, '0');
  // Filled from the right, lowest bits first. 26 digits hold 130 bits, so the first carries only
  // three and stays within 0 to 7.
  for (int i = 25; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kCrockford[static_cast<unsigned>(value & 0x1F)];
    value >>= 5;
  }
  return out;
}

std::string new_ulid(Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
  unsigned char random[10];
  random_bytes(random, sizeof random);
  // A clock before 1970 counts as time zero.
  return encode_ulid(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), random);
}

bool is_ulid(std::string_view text) {
  if (text.size() != 26 || text[0] < '0' || text[0] > '7') return false;
  for (char c : text) {
    bool found = false;
    for (const char* p = kCrockford; *p; ++p) found = found || *p == c;
    if (!found) return false;
  }
  return true;
}

}  // namespace base
