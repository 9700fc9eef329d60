/*
 * Formats a 64-bit value as exactly 16 lower-case hexadecimal digits, filled from the right: 255
 * gives fourteen zeros, then "ff".
 */
#include "base/fnv1a.h"

namespace base {

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

}  // namespace base
