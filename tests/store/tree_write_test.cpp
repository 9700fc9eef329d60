// The stored texts of the Main tree and the views: key order, indentation,
// text outside ASCII kept as UTF-8, control characters escaped, and a text
// that cannot be written refused with a sentence.
#include <gtest/gtest.h>

#include "store/tree_write.h"
#include "base/json.h"

namespace {

using store::ReferenceNode;

TEST(ReferenceManifestJson, NestedFoldersUnicodeAndEscapes) {
  store::ReferenceManifest main{
      .version = 1,
      .tree = {ReferenceNode::folder("Café \"Ω\"", {ReferenceNode::folder("Empty"), ReferenceNode::leaf("a\tb\x01/c")})}};
  auto text = store::reference_manifest_to_json(main);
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

TEST(TreeFileText, MainFileTextOfAnEmptyTreeIsFourLines) {
  auto text = store::reference_manifest_to_json(store::ReferenceManifest{});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"tree\": []\n}");
}

TEST(TreeFileText, TreeFilesWriteFolderBeforeChildrenAndViewsInOrder) {
  store::ReferenceManifest main{
      .version = 1,
      .tree = {ReferenceNode::folder("Projects", {ReferenceNode::leaf("01A")}), ReferenceNode::leaf("notes/b.md")}};
  auto text = store::reference_manifest_to_json(main);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"version\": 1,\n  \"tree\": [\n    {\n      \"folder\": \"Projects\",\n      \"children\": [\n"
            "        {\n          \"note\": \"01A\"\n        }\n      ]\n    },\n    {\n      \"note\": \"notes/b.md\"\n"
            "    }\n  ]\n}");

  store::ViewsManifest views{.version = 3,
                                 .views = {{.name = "Zed", .tree = {}}, {.name = "Alpha", .tree = {}}}};
  auto views_text = store::views_manifest_to_json(views);
  ASSERT_TRUE(views_text);
  EXPECT_EQ(*views_text,
            "{\n  \"version\": 3,\n  \"views\": [\n    {\n      \"name\": \"Zed\",\n      \"tree\": []\n    },\n"
            "    {\n      \"name\": \"Alpha\",\n      \"tree\": []\n    }\n  ]\n}");
}

TEST(TreeFileText, WriterFailureIsASentenceNotACrash) {
  store::ReferenceManifest main{.version = 1, .tree = {ReferenceNode::leaf("bad \xff")}};
  auto text = store::reference_manifest_to_json(main);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

}  // namespace
