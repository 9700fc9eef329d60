// What the strict Base64 decoder says about a text it refuses.
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Base64Reasons, NameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // Reasons give the byte in decimal and its offset from zero. The last two texts have bits left
  // over that must be zero: before one "=", '9' is 61 or 111101, and its low two bits are 01;
  // before "==", 'h' is 33 or 100001, and its low four are 0001.
  const std::vector<Case> cases = {
      {"Zm8", "Invalid input length: 3"},
      {"Zm8\n", "Invalid symbol 10, offset 3."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zm8=Zm8=", "Invalid padding"},
      {"Z===", "Invalid padding"},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
  };
  for (const Case& c : cases) {
    auto decoded = base::base64_decode_or_reason(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.reason) << c.text;
  }
  EXPECT_EQ(base::base64_decode_or_reason("Zm9vYg==").value(), "foob");
  EXPECT_EQ(base::base64_decode_or_reason("").value(), "");
}

}  // namespace
