#include "base/utf8_scan.h"

namespace base {

bool Utf8Scan::feed(std::string_view piece) {
  for (std::size_t i = 0; valid_ && i < piece.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(piece[i]);
    if (need_ > 0) {
      if (byte < low_ || byte > high_) {
        valid_ = false;
        break;
      }
      --need_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    if (byte < 0x80) continue;
    // The first continuation byte's range excludes overlong forms (E0, F0),
    // surrogates (ED) and code points above U+10FFFF (F4).
    if (byte >= 0xC2 && byte <= 0xDF) {
      need_ = 1;
    } else if (byte == 0xE0) {
      need_ = 2;
      low_ = 0xA0;
    } else if (byte == 0xED) {
      need_ = 2;
      high_ = 0x9F;
    } else if (byte >= 0xE1 && byte <= 0xEF) {
      need_ = 2;
    } else if (byte == 0xF0) {
      need_ = 3;
      low_ = 0x90;
    } else if (byte >= 0xF1 && byte <= 0xF3) {
      need_ = 3;
    } else if (byte == 0xF4) {
      need_ = 3;
      high_ = 0x8F;
    } else {
      valid_ = false;
    }
  }
  return valid_;
}

}  // namespace base
