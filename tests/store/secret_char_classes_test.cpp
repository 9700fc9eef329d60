// The programs link ICU without its data library, trusting that every class
// and case mapping the secret detection asks for is compiled into ICU's
// common library. A class that failed to build would come out empty and
// quietly let secrets through, so each one is held to characters of several
// scripts here, in a program linked as the command line is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "store/secret_char_classes.h"
#include "store/secret_tokens.h"

namespace {

TEST(SecretCharClasses, EveryClassHoldsItsCharactersAcrossScripts) {
  const store::secret::CharClasses& classes = store::secret::CharClasses::get();
  struct Case {
    char32_t cp;
    const char* what;
    bool word, token_start, token_char;
  };
  const Case cases[] = {
      {U'a', "Latin letter", true, true, true},
      {U'\u00c9', "Latin capital with acute", true, true, true},
      {U'\u03bb', "Greek lambda", true, true, true},
      {U'\u4e2d', "CJK ideograph", true, true, true},
      {U'\U00010400', "Deseret capital (beyond the BMP)", true, true, true},
      {U'7', "ASCII digit", true, true, true},
      {U'\u0663', "Arabic-Indic digit", true, true, true},
      {U'\u00b2', "superscript two (other number)", false, true, true},
      {U'\u0301', "combining acute", true, false, false},
      {U'_', "low line (connector)", true, false, false},
      {U'\u200d', "zero-width joiner", true, false, false},
      {U'\'', "apostrophe", false, false, true},
      {U'\u2019', "right single quotation mark", false, false, true},
      {U'-', "hyphen-minus", false, false, true},
      {U' ', "space", false, false, false},
      {U'\u3000', "ideographic space", false, false, false},
      {U'\U0001f600', "emoji", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classes.is_word(c.cp), c.word) << c.what;
    EXPECT_EQ(classes.is_token_start(c.cp), c.token_start) << c.what;
    EXPECT_EQ(classes.is_token_char(c.cp), c.token_char) << c.what;
  }
  // The ranges handed to the pattern compiler come from the same sets: the
  // ASCII ones as they are, and hundreds more beyond ASCII.
  for (std::string_view range : {"\\x{30}-\\x{39}", "\\x{41}-\\x{5a}", "\\x{5f}", "\\x{61}-\\x{7a}"}) {
    EXPECT_NE(classes.word_ranges().find(range), std::string::npos) << range;
  }
  EXPECT_GT(classes.word_ranges().size(), 5000u);
  EXPECT_NE(classes.digit_ranges().find("\\x{660}-\\x{669}"), std::string::npos);
  EXPECT_EQ(classes.digit_ranges().find("\\x{41}"), std::string::npos);

  const std::pair<char32_t, char32_t> lower[] = {
      {U'A', U'a'},          {U'\u00c9', U'\u00e9'}, {U'\u03a3', U'\u03c3'}, {U'\u0416', U'\u0436'},
      {U'\u212a', U'k'},     {U'\u4e2d', U'\u4e2d'}, {U'\U00010400', U'\U00010428'},
  };
  for (auto [upper, expected] : lower) EXPECT_EQ(classes.simple_lower(upper), expected) << std::hex << static_cast<std::uint32_t>(upper);
}

TEST(SecretCharClasses, FingerprintsIgnoreCaseInEveryScript) {
  // Final sigma, the sharp s's capital and letters with diaeresis need ICU's
  // full case mapping; a text and its lower-case form share every window.
  const std::string upper = "\u00dcN\u00cfC\u00d6D\u00c9 \u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3 STRASSE \u1e9eTRASSE "
                            "\u0416\u0423\u0420\u041d\u0410\u041b \u00c9T\u00c9";
  const std::string lower = "\u00fcn\u00efc\u00f6d\u00e9 \u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2 strasse \u00dftrasse "
                            "\u0436\u0443\u0440\u043d\u0430\u043b \u00e9t\u00e9";
  const auto fingerprints = store::secret::token_fingerprints(upper);
  ASSERT_EQ(fingerprints.size(), 2u);
  EXPECT_EQ(fingerprints, store::secret::token_fingerprints(lower));
  EXPECT_EQ(fingerprints[0], store::secret::window_fingerprint(
                                 "\u00fcn\u00efc\u00f6d\u00e9 \u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2 strasse "
                                 "\u00dftrasse \u0436\u0443\u0440\u043d\u0430\u043b"));
}

}  // namespace
