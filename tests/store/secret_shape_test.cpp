#include <gtest/gtest.h>

#include <string>

#include "store/secret_card.h"
#include "store/secret_patterns.h"
#include "store/secret_shape.h"

namespace {

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

struct PatternCase {
  std::string text;
  int pattern;  // 1-based number of the first matching pattern, 0 for none
};

// Each pattern with a hit and the near misses that must not match it.
TEST(SecretShape, EachPatternAndItsNearMisses) {
  const std::string a20 = "Ab1" + repeat('x', 17);
  const std::vector<PatternCase> cases = {
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIE", 1},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", 1},
      {"x -----BEGIN PRIVATE KEY----- y", 1},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----", 1},
      {"-----BEGIN PUBLIC KEY-----", 0},
      {"-----BEGIN rsa PRIVATE KEY-----", 0},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----", 2},
      {"-----BEGIN PGP MESSAGE-----", 2},
      {"-----BEGIN PGPMESSAGE-----", 0},
      {"----BEGIN PGP SIGNATURE", 0},
      {"key=sk-ant-api03-abcdefghij", 3},
      {"sk-ant-" + repeat('a', 15), 0},
      {"sk-ANT-" + repeat('a', 16), 0},
      {"use sk_" + a20 + " here", 4},
      {"(pk_" + a20 + ")", 4},
      {"\u2014rk_" + a20, 4},  // an em dash is not a word character
      {"xsk_" + a20, 0},
      {"\u00e9sk_" + a20, 0},  // nor is this a boundary: é is a letter
      {"sk_" + a20.substr(0, 19), 0},
      {"sk_live_" + a20, 0},
      {"github_pat_11AB_" + repeat('c', 16), 5},
      {"github_pat_" + repeat('c', 19), 0},
      {"ghp_" + a20, 6},
      {"token:gho_" + a20, 6},
      {"ghx_" + a20, 0},
      {"aghp_" + a20, 0},
      {"ghs_" + a20.substr(0, 19) + "-", 0},
      {"AIza" + repeat('Q', 19) + "-", 7},
      {"Aiza" + repeat('Q', 20), 0},
      {"xoxb-1234567890", 8},
      {"xoxp-12-34-56-78", 8},
      {"xoxz-1234567890", 0},
      {"xoxb-123456789", 0},
      {"axoxb-1234567890", 0},
      {"whsec_" + repeat('A', 14) + "+/", 9},
      {"whsec_" + repeat('A', 15), 0},
      {"eyJhbGciOiJI.eyJzdWIiOiIx.abc-_f", 10},
      {"eyJhbGciOiJI.eyJzdWIiOiIx.abcde", 0},
      {"eyJhbGciOiJ.eyJzdWIiOiIx.abcdef", 10},
      {"eyJhbGciOi.eyJzdWIiOiIx.abcdef", 0},
      {"xeyJhbGciOiJI.eyJzdWIiOiIx.abcdef", 0},
      {"SSN 123-45-6789.", 11},
      {"123-45-6789", 11},
      {"\u0661\u0662\u0663-\u0664\u0665-\u0666\u0667\u0668\u0669", 11},  // Arabic-Indic digits
      {"123-45-67890", 0},
      {"a123-45-6789", 0},
      {"123-45-6789x", 0},
      {"123-456-7890", 0},
      {"12-345-6789", 0},
      {"card 3782 822463 10005", 12},
      {"3782-822463-10005", 12},
      {"3782 82246 310005", 0},
      {"3782 822463 100051", 0},
      {"4111 1111 1111 1111", 13},
      {"4111-1111-1111-1112", 13},  // grouped: no checksum needed
      {"4111 1111 1111", 0},
      {"4111 1111 1111 11112", 0},
      {"4111  1111 1111 1111", 0},
      {"plain prose without any secret", 0},
      {"12 34 5 sk-an gh_ A1za xo eyj -----BEGIN", 0},
      {repeat('p', 5000) + " ghp_" + a20, 6},
      {"caf\u00e9 " + repeat('p', 500) + " 123-45-6789", 11},
  };
  for (const PatternCase& c : cases) {
    std::optional<int> got = store::secret::first_secret_pattern(c.text);
    EXPECT_EQ(got.value_or(0), c.pattern) << c.text;
    EXPECT_EQ(store::secret::matches_secret_pattern(c.text), c.pattern != 0) << c.text;
    EXPECT_EQ(store::secret::contains_secret_shape(c.text), c.pattern != 0) << c.text;
  }
}

TEST(SecretShape, BareCardNumbersNeedTheLuhnCheck) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"4111111111111111", true},
      {"pay with 4111111111111111.", true},
      {"378282246310005", true},  // 15 digits
      {"4111111111111112", false},
      {"378282246310006", false},
      {"41111111111111111", false},  // 17 digits
      {"x4111111111111111", false},  // embedded in a longer word
      {"4111111111111111_", false},
      {"\u0664" "111111111111111", false},  // a digit of another script joins the word
      {"411111111111111\u0661", false},
      {"4111111111111111\u00e9", false},
      {"(4111111111111111)", true},
      {"\u20144111111111111111\u2014", true},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(store::secret::contains_card_number(text), expected) << text;
    EXPECT_EQ(store::secret::contains_secret_shape(text), expected) << text;
  }
  EXPECT_TRUE(store::secret::luhn_valid("79927398713"));
  EXPECT_FALSE(store::secret::luhn_valid("79927398710"));
  EXPECT_FALSE(store::secret::luhn_valid("7992739871\u0663"));
  EXPECT_FALSE(store::secret::luhn_valid(""));
}

TEST(SecretShape, MalformedUtf8DoesNotHideABoundary) {
  EXPECT_TRUE(store::secret::contains_secret_shape("\xFF" "123-45-6789"));
  EXPECT_TRUE(store::secret::contains_secret_shape("\xC3" "4111111111111111"));
  EXPECT_FALSE(store::secret::contains_secret_shape("\xFF\xFE"));
}

}  // namespace
