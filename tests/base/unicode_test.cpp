#include <gtest/gtest.h>

#include <utility>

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
  // Greek, CJK, a combining mark and the apostrophe, as the program's ICU
  // (linked without its data library) answers them.
  EXPECT_TRUE(base::is_alphabetic(U'λ'));
  EXPECT_TRUE(base::is_alphabetic(U'中'));
  EXPECT_TRUE(base::is_numeric(U'٣'));
  EXPECT_FALSE(base::is_numeric(U'λ'));
  EXPECT_FALSE(base::is_alphanumeric(U'\u0301'));
  EXPECT_FALSE(base::is_alphanumeric(U'\''));
}

TEST(Unicode, LowerCaseAndTrim) {
  // The programs link ICU without its data library: the full case mapping
  // (final sigma, dotted capital I) must still come from the common library.
  const std::pair<const char*, const char*> lower[] = {
      {"ÀÉÎ Straße ΣΑΣ", "àéî straße σας"},
      {"STRASSE", "strasse"},
      {"ÜNÏCÖDÉ", "ünïcödé"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},
      {"ẞ ЖУРНАЛ İ", "ß журнал i\u0307"},
      {"中文 ABC", "中文 abc"},
  };
  for (auto [text, expected] : lower) EXPECT_EQ(base::to_lower(text), expected) << text;
  EXPECT_EQ(base::lower_code_point(U'Σ'), U'σ');
  EXPECT_EQ(base::lower_code_point(U'\U00010400'), U'\U00010428');
  EXPECT_EQ(base::trim("\u3000 hi there \n"), "hi there");
  EXPECT_EQ(base::trim_start("  x "), "x ");
  EXPECT_EQ(base::trim_end("  x \u00A0"), "  x");
  EXPECT_EQ(base::trim("   "), "");
  EXPECT_TRUE(base::ascii_iequals("Family", "fAMILY"));
}

}  // namespace
