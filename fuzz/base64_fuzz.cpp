// Base64: decoding never fails on a text it would produce, every accepted
// text is the one encoding of its bytes, and the reasoned decoder agrees with
// the plain one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string encoded = base::base64_encode(input);
  auto back = base::base64_decode(encoded);
  FUZZ_CHECK(back && *back == input);

  auto decoded = base::base64_decode(input);
  auto reasoned = base::base64_decode_or_reason(input);
  FUZZ_CHECK(decoded.has_value() == reasoned.has_value());
  if (decoded) {
    FUZZ_CHECK(*decoded == *reasoned);
    FUZZ_CHECK(base::base64_encode(*decoded) == input);
  } else {
    FUZZ_CHECK(!reasoned.error().empty());
  }
  return 0;
}
