/*
 * Draws bytes from getrandom and shapes them into an integer, alphanumeric text or hexadecimal
 * text; random_bytes alone deals with failure, so the other functions need no error path.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace base {

void random_bytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // advances by what arrived. A size of zero makes no call.
  while (size > 0) {
    ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("velkin: the system random generator failed\n", stderr);
      std::abort();
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  random_bytes(&value, sizeof value);
  return value;
}

std::string random_alnum(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    unsigned char byte = 0;
    random_bytes(&byte, 1);
    // 62 * 4 = 248: reject the top of the range so every character is equally likely.
    if (byte >= 248) continue;
    // Accepted bytes 0 to 247 reach each index four times: 0, 62, 124 and 186 all give 'A'.
    out.push_back(kAlphabet[byte % 62]);
  }
  return out;
}

std::string random_hex(std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string raw(count, '\0');
  random_bytes(raw.data(), count);
  std::string out;
  out.reserve(count * 2);
  for (unsigned char c : raw) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

}  // namespace base
