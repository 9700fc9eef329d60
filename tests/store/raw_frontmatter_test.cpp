// A note's metadata block replaced by the text typed in the raw block
// editor: the lines the store relies on keep their stored text.
#include "store/raw_frontmatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RawFrontmatter, ReplacesTheBlockKeepingTheStoredKeys) {
  struct Case {
    std::string current;
    std::string block;
    std::string expected;  // the new text, or the refusal
  };
  const std::string bare = "the metadata block can't contain a bare --- line";
  const std::vector<Case> cases = {
      {"---\nid: N\n---\nbody\n", "---\ntags: a\n---", "---\nid: N\ntags: a\n---\nbody\n"},
      {"---\nid: N\n---\nbody\n", "\n  \ntags: a\n\n", "---\nid: N\ntags: a\n---\nbody\n"},
      {"---\nid: N\n---\nbody\n", "tags: a\n---", bare},
      {"---\nid: N\n---\nbody\n", "---\ntags: a\n---\nmore: b\n---", bare},
      // A new id line takes the stored one's place; later ones go.
      {"---\nid: N\ncreated: C\n---\nb", "x: 1\nid: other\ny: 2\nid: third",
       "---\ncreated: C\nx: 1\nid: N\ny: 2\n---\nb"},
      // A carried key the note lacks is dropped; keys match untrimmed.
      {"---\nid: N\n---\nb", "owner: me\n owner: kept", "---\nid: N\n owner: kept\n---\nb"},
      // Left-out stored lines come first, in key order.
      {"---\nview_tag: v\ncreated: C\nid: N\nz: 1\n---\nb", "a: 1",
       "---\nid: N\ncreated: C\nview_tag: v\na: 1\n---\nb"},
      {"---\ntags: a\n---\nbody", "", "body"},
      {"---\nid: N\ncreated: C\ntags: a\n---\nbody", "", "---\nid: N\ncreated: C\n---\nbody"},
      {"no block\n", "", "no block\n"},
      {"no block\n", "tags: a", "---\ntags: a\n---\nno block\n"},
      {"---\r\nid: N\r\n---\r\nbody", "t: 1\r\n", "---\nid: N\nt: 1\n---\nbody"},
      // A block without field lines is still a block: emptied, it goes.
      {"---\n---\nbody", "", "body"},
      {"---\n---\nbody", "a: 1", "---\na: 1\n---\nbody"},
  };
  for (const Case& c : cases) {
    auto replaced = store::replace_raw_frontmatter(c.current, c.block);
    EXPECT_EQ(replaced ? *replaced : replaced.error(), c.expected) << c.current << " | " << c.block;
  }
  EXPECT_TRUE(store::raw_block_secure("---\nsecure:\n---\n"));
  EXPECT_TRUE(store::raw_block_secure("---\n secure : yes\n---\n"));
  EXPECT_FALSE(store::raw_block_secure("---\nsecure: false\n---\n"));
  EXPECT_FALSE(store::raw_block_secure("secure: true\n"));
}

}  // namespace
