// The splitter of relative path texts: its two rules are independent of each
// other, and ".." and NUL are refused whatever the rules say.
#include "platform/relative_path.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;
using platform::files::RelativePathRules;
using Pieces = std::vector<std::string_view>;

// Text is split at "/", and empty and "." pieces are dropped, so "a/./b//" gives a and b even
// under the strict rules: the explicit start rule concerns only a leading "/" or "./". A backslash
// is an ordinary character. Empty text gives an empty list, which is not a refusal.
TEST(RelativePath, RulesAreIndependentAndTheCommonRefusalsAlwaysHold) {
  const RelativePathRules strict{};
  const RelativePathRules loose{.refuse_explicit_start = false};
  const RelativePathRules strict_colon{.refuse_explicit_start = true, .refused_characters = ":"};
  struct Case {
    std::string_view rel;
    RelativePathRules rules;
    std::optional<Pieces> pieces;  // none: refused
  } cases[] = {
      {"/a/./b", loose, Pieces{"a", "b"}},
      {"./a", loose, Pieces{"a"}},
      {"C:x/y\\z", loose, Pieces{"C:x", "y\\z"}},
      {"/a", strict_colon, std::nullopt},
      {"./a", strict_colon, std::nullopt},
      {"a/b:c", strict_colon, std::nullopt},
      {"a/./b//", strict_colon, Pieces{"a", "b"}},
      {"a\\b", strict_colon, Pieces{"a\\b"}},
      {"a/..", loose, std::nullopt},
      {"a/\0"sv, loose, std::nullopt},
      {"..", strict, std::nullopt},
      {"", strict, Pieces{}},
  };
  for (const auto& c : cases) {
    auto split = platform::files::split_relative(c.rel, c.rules);
    EXPECT_EQ(split, c.pieces) << c.rel;
  }
  // The pieces view the text they were split from.
  const std::string rel = "x/y";
  auto split = platform::files::split_relative(rel);
  ASSERT_TRUE(split);
  // "y" starts two characters into "x/y". Addresses are compared because a copy would have equal
  // text; the source text must outlive its pieces.
  EXPECT_EQ((*split)[1].data(), rel.data() + 2);
}

TEST(RelativePath, DotDotPieces) {
  const std::pair<std::string_view, bool> cases[] = {
      {"..", true}, {"../a", true}, {"a/..", true}, {"a/../b", true}, {"//../", true},
      {"", false},  {"...", false}, {"a..b", false}, {"x/..y", false}, {"a/.../b", false},
  };
  // Only a whole piece equal to ".." counts, so "a..b" and "..." pass while "//../" is caught
  // between its empty pieces.
  for (const auto& [rel, climbs] : cases) EXPECT_EQ(platform::files::has_dot_dot_piece(rel), climbs) << rel;
}

}  // namespace
