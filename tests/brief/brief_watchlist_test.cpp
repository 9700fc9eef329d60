// The watchlist note's front matter and counts.
#include <gtest/gtest.h>

#include "brief/brief_watchlist.h"

namespace {

TEST(BriefWatchlist, StripFrontMatter) {
  struct Case {
    const char* text;
    const char* stripped;
  };
  const Case cases[] = {
      {"---\nsummary: x\n---\n# Body\n", "# Body\n"},
      {"---\r\nsummary: x\r\n---\r\n# Body\r\n", "---\r\nsummary: x\r\n---\r\n# Body\r\n"},
      {"---\nsummary: x\n---\n# Body\r\n", "---\nsummary: x\n---\n# Body\r\n"},
      {"---\n---\nbody", "---\n---\nbody"},
      {"---\nno closing line\n", "---\nno closing line\n"},
      {"# Plain\n", "# Plain\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(brief::strip_front_matter(c.text), c.stripped) << c.text;
}

TEST(BriefWatchlist, GeneratedFrontMatterAndCounts) {
  EXPECT_EQ(brief::watchlist_with_front_matter("2026-01-02", "\n\r\n# Topics\n"),
            "---\nsummary: Orlet watchlist topics and lenses\ntags: [orlet, watchlist]\nupdated: 2026-01-02\n---\n"
            "# Topics\n");
  auto counts = brief::watchlist_counts(
      "## AI\n## Brief Preferences\n### Detail\n"
      "| Watch | Lens |\n| :--- | ---: |\n| **Chips** | supply |\n| single |\n|  | empty first |\n"
      "  ## Markets  \r\n| `Rates` | Fed |\n");
  EXPECT_EQ(counts.sections, 2u);
  EXPECT_EQ(counts.topics, 2u);
}

TEST(BriefWatchlist, DevelopmentTableKeepsTheLastText) {
  brief::set_dev_watchlist("/vaults/a", "first");
  brief::set_dev_watchlist("/vaults/./a", "second");
  EXPECT_EQ(brief::dev_watchlist("/vaults/a"), "second");
  EXPECT_FALSE(brief::dev_watchlist("/vaults/b"));
}

}  // namespace
