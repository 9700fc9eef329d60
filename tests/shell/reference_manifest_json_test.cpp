// The stored text of the Main tree: text outside ASCII kept as UTF-8,
// control characters escaped, nested folders and empty children indented.
#include <gtest/gtest.h>

#include "workspace/reply_records.h"

namespace {

using workspace::ReferenceNode;

TEST(ReferenceManifestJson, NestedFoldersUnicodeAndEscapes) {
  workspace::ReferenceManifest main{
      .version = 1,
      .tree = {ReferenceNode::folder("Café \"Ω\"", {ReferenceNode::folder("Empty"), ReferenceNode::leaf("a\tb\x01/c")})}};
  auto text = workspace::reference_manifest_to_json(main);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": 1,\n"
            "  \"tree\": [\n"
            "    {\n"
            "      \"folder\": \"Café \\\"Ω\\\"\",\n"
            "      \"children\": [\n"
            "        {\n"
            "          \"folder\": \"Empty\",\n"
            "          \"children\": []\n"
            "        },\n"
            "        {\n"
            "          \"note\": \"a\\tb\\u0001/c\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
