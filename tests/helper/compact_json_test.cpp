// The replies' JSON writer: byte for byte the JSON library's compact dump,
// and the same refusal of text that is not UTF-8.
#include <gtest/gtest.h>

#include <random>

#include "base/json.h"
#include "helper/http_response.h"

namespace {

using base::Json;

// compact_json's answer, or "throws: " and the message.
std::string written(const Json& value) {
  try {
    return helper::http::compact_json(value);
  } catch (const std::exception& error) {
    return std::string("throws: ") + error.what();
  }
}

std::string dumped(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception& error) {
    return std::string("throws: ") + error.what();
  }
}

TEST(CompactJson, WritesWhatTheLibraryDumps) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  std::vector<Json> values = {
      Json(nullptr), Json(true), Json(-12), Json(18446744073709551615ull), Json(0.1), Json(1e300), Json(""),
      Json(controls + "\x7f\"\\/ plain"), Json("été — 字 \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF"),
      Json::array(), Json::object(),
      Json{{"result", "# Note\n\n\ttabbed \"quoted\" back\\slash"}, {"a", {1, 2.5, nullptr, "x"}}},
      Json{{"nested", {{"z", Json::array({Json::object(), Json::array()})}, {"\n key", false}}}},
      // Not UTF-8: a stray continuation byte, an overlong form, a surrogate,
      // past U+10FFFF, a cut sequence, in a value and in a key.
      Json("a\x80"), Json("\xC0\xAF"), Json("\xED\xA0\x80"), Json("\xF4\x90\x80\x80"), Json("end \xE2\x82"),
      Json{{"ok", "fine"}, {"bad", "x\xFFy"}}, Json{{"k\xC3", 1}},
  };
  for (const Json& value : values) EXPECT_EQ(written(value), dumped(value)) << dumped(value);
}

TEST(CompactJson, AgreesWithTheLibraryOnRandomBytes) {
  // Bytes drawn mostly from the interesting ranges: controls, quotes, lead
  // and continuation bytes, so that valid and invalid sequences both occur.
  std::mt19937 random(20240521);
  const std::string alphabet = std::string("\x01\n\"\\aZ~\x7f", 8) +
                               "\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec\xed\xee\xef\xf0\xf1\xf3\xf4\xf5\xff";
  int valid = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    std::size_t length = random() % 12;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    Json value{{"result", text}};
    std::string expected = dumped(value);
    valid += expected.starts_with("throws") ? 0 : 1;
    ASSERT_EQ(written(value), expected) << testing::PrintToString(text);
  }
  EXPECT_GT(valid, 400);
}

}  // namespace
