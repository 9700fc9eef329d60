#pragma once
// Checks UTF-8 text that arrives in pieces (a file read block by block), so a
// reader can give up at the first byte that cannot belong to valid text
// instead of reading a large binary file whole. The rules are those of
// base::is_valid_utf8: no overlong forms, no surrogates, nothing above
// U+10FFFF; a sequence may be split across pieces.
#include <cstdint>
#include <string_view>

namespace base {

class Utf8Scan {
 public:
  // False from the first invalid byte on (this piece's or an earlier one's).
  bool feed(std::string_view piece);
  // True when everything fed was valid and no sequence is left unfinished.
  bool finish() const { return valid_ && need_ == 0; }

 private:
  bool valid_ = true;
  int need_ = 0;            // continuation bytes still expected
  std::uint8_t low_ = 0x80;  // the next continuation byte's allowed range
  std::uint8_t high_ = 0xBF;
};

}  // namespace base
