#include "store/secret_card.h"

#include <cstdint>
#include <cstring>

#include "base/unicode.h"
#include "store/secret_char_classes.h"

namespace store::secret {

void init_card_pattern() { CharClasses::get(); }

bool luhn_valid(std::string_view digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool twice = false;
  for (std::size_t i = digits.size(); i-- > 0;) {
    char c = digits[i];
    if (c < '0' || c > '9') return false;
    int d = c - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

namespace {

// True when any of the eight bytes at `p` is an ASCII digit: with each byte
// x-ored with '0', the digits become the bytes below 10, and the borrow test
// below is exact for the question whether any byte is below 10.
bool has_ascii_digit(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  w ^= 0x3030303030303030ULL;
  return ((w - 0x0A0A0A0A0A0A0A0AULL) & ~w & 0x8080808080808080ULL) != 0;
}

}  // namespace

// A whole word of 15 or 16 decimal digits that passes the check can hold only
// ASCII digits, so it is exactly a maximal run of ASCII digits of that length
// whose neighbours are not word characters (a neighbouring digit of another
// script, letter or underscore would make the word longer or not all digits).
bool contains_card_number(std::string_view text) {
  const CharClasses& classes = CharClasses::get();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Most text has few digits: step over eight digit-free bytes at a time.
    if (i + 8 <= n && !has_ascii_digit(text.data() + i)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i] - '0') > 9) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && static_cast<unsigned char>(text[i] - '0') <= 9) ++i;
    std::size_t len = i - start;
    if (len != 15 && len != 16) continue;
    if (start > 0 && classes.is_word(code_point_before(text, start))) continue;
    if (i < n) {
      std::size_t pos = i;
      if (classes.is_word(base::next_code_point(text, pos))) continue;
    }
    if (luhn_valid(text.substr(start, len))) return true;
  }
  return false;
}

}  // namespace store::secret
