// Semantic versions: the strict parse and semver precedence.
#include <gtest/gtest.h>

#include <compare>
#include <iterator>

#include "shell/semantic_version.h"

namespace {

using shell::parse_semantic_version;
using shell::SemanticVersion;

TEST(SemanticVersion, ParsesWellFormedVersions) {
  struct Case {
    const char* text;
    SemanticVersion want;
  };
  // 18446744073709551615 is the largest 64-bit number and must still parse; the next test refuses
  // the number one above it.
  const Case cases[] = {
      {"1.6.0", {1, 6, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30-rc.1+build.5", {10, 20, 30, "rc.1", "build.5"}},
      {"1.0.0-alpha-beta.0.x-y", {1, 0, 0, "alpha-beta.0.x-y", ""}},
      {"1.0.0+0017", {1, 0, 0, "", "0017"}},  // build identifiers may have leading zeros
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    auto v = parse_semantic_version(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a parsed version.
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.want) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemanticVersion, RefusesMalformedVersions) {
  // "1.6.0-01" is refused because a numeric pre-release identifier may not have a leading zero,
  // although the build identifier "0017" above may.
  for (const char* text : {"", "1.6", "1.6.0.1", "v1.6.0", " 1.6.0", "1.6.0 ", "01.6.0", "1.06.0", "1.6.00", "1..0",
                           "1.6.x", "-1.6.0", "1.6.0-", "1.6.0+", "1.6.0-rc..1", "1.6.0-01", "1.6.0-r_c",
                           "1.6.0+b@d", "18446744073709551616.0.0"}) {
    auto v = parse_semantic_version(text);
    ASSERT_FALSE(v) << text;
    EXPECT_TRUE(v.error().starts_with("invalid semantic version \"" + std::string(text) + "\": ")) << v.error();
  }
}

TEST(SemanticVersion, PrecedenceFollowsSemverOrder) {
  // Each strictly below the next (the list semver.org gives, and more).
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.6.0", "1.10.0", "2.0.0"};
  // Compares the ten neighbouring pairs in both directions. Identifiers made of digits compare as
  // numbers, so beta.2 is below beta.11, and they rank below those with letters, so alpha.1 is
  // below alpha.beta. A pre-release is below its release.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semantic_version(ordered[i]).value();
    auto b = parse_semantic_version(ordered[i + 1]).value();
    EXPECT_EQ(shell::precedence(a, b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(shell::precedence(b, a), std::strong_ordering::greater) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata takes no part in precedence, so +a and +b tie.
  EXPECT_EQ(shell::precedence(parse_semantic_version("1.6.0+a").value(), parse_semantic_version("1.6.0+b").value()),
            std::strong_ordering::equal);
}

}  // namespace
