#include <gtest/gtest.h>

#include "base/unicode.h"

namespace {

TEST(Unicode, Utf8Validation) {
  EXPECT_TRUE(base::is_valid_utf8("plain ascii"));
  EXPECT_TRUE(base::is_valid_utf8("café 한국어 😀"));
  EXPECT_TRUE(base::is_valid_utf8("\xEF\xBF\xBD"));
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"}) {
    EXPECT_FALSE(base::is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(base::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(base::code_point_count("café😀"), 5u);
}

TEST(Unicode, ClassesFollowUnicodeProperties) {
  EXPECT_TRUE(base::is_alphanumeric(U'é'));
  EXPECT_TRUE(base::is_alphanumeric(U'한'));
  EXPECT_TRUE(base::is_alphanumeric(U'٣'));  // Arabic-Indic digit three
  EXPECT_TRUE(base::is_alphanumeric(U'²'));
  EXPECT_FALSE(base::is_alphanumeric(U'-'));
  EXPECT_FALSE(base::is_alphanumeric(U'😀'));
  EXPECT_TRUE(base::is_whitespace(U'\u00A0'));
  EXPECT_TRUE(base::is_whitespace(U'\u3000'));
  EXPECT_FALSE(base::is_whitespace(U'\u200B'));
}

TEST(Unicode, LowerCaseAndTrim) {
  EXPECT_EQ(base::to_lower("ÀÉÎ Straße ΣΑΣ"), "àéî straße σας");
  EXPECT_EQ(base::to_lower("ABC"), "abc");
  EXPECT_EQ(base::trim("\u3000 hi there \n"), "hi there");
  EXPECT_EQ(base::trim_start("  x "), "x ");
  EXPECT_EQ(base::trim_end("  x \u00A0"), "  x");
  EXPECT_EQ(base::trim("   "), "");
  EXPECT_TRUE(base::ascii_iequals("Family", "fAMILY"));
}

}  // namespace
