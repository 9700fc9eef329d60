/*
 * Holds the strict JSON parser to its rules: no duplicate keys, a nesting limit, nothing after the
 * document, and errors as plain sentences. A parse gives either a document or an error, and three
 * entry points are compared: one sorting keys, one keeping their order, and one adding an error
 * kind. The last must give the same sentence as the first for the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/strict_json.h"

namespace {

TEST(StrictJson, ParsesDocumentsAndKeepsOrderWhenAsked) {
  auto doc = base::parse_strict(R"({"b":1,"a":[true,null,"x",1.5,-2]})");
  ASSERT_TRUE(doc) << doc.error();
  // The plain document comes out with its keys sorted, the ordered one below as written.
  EXPECT_EQ(doc->dump(), R"({"a":[true,null,"x",1.5,-2],"b":1})");
  auto ordered = base::parse_strict_ordered(R"({"b":1,"a":{"d":2,"c":3}})");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"b":1,"a":{"d":2,"c":3}})");
}

TEST(StrictJson, RefusesDuplicateKeysAtAnyDepth) {
  // Keys are compared within one object only, and the sentence names the repeated key without its
  // place.
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {{R"({"id":"a","id":"b"})", "id"}, {R"({"x":{"k":1,"j":2,"k":3}})", "k"},
               {R"([{"a":1},{"a":2,"a":3}])", "a"}};
  for (const auto& c : cases) {
    auto doc = base::parse_strict(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error(), std::string("duplicate key \"") + c.key + "\"");
  }
  // The same key in sibling objects is not a duplicate.
  EXPECT_TRUE(base::parse_strict(R"([{"a":1},{"a":2}])"));
}

TEST(StrictJson, LimitsDepthWithoutRecursing) {
  // Recursing once per bracket could exhaust the stack here. The limit stops the parse at level
  // 257, long before the missing closing brackets would be noticed.
  std::string deep(100000, '[');
  auto doc = base::parse_strict(deep);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "nesting deeper than 256 levels");
  std::string ok(10, '[');
  ok.append(10, ']');
  // The limit is inclusive: ten levels pass under max_depth 10, eleven don't.
  EXPECT_TRUE(base::parse_strict(ok, {.max_depth = 10}));
  std::string over(11, '[');
  over.append(11, ']');
  EXPECT_FALSE(base::parse_strict(over, {.max_depth = 10}));
}

TEST(StrictJson, SyntaxErrorsAreSentencesWithoutLibraryTags) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x"}) {
    auto doc = base::parse_strict(text);
    ASSERT_FALSE(doc) << text;
    // The JSON library starts its exception texts with such a tag, which must not reach the reader
    // of the sentence.
    EXPECT_EQ(doc.error().find("[json.exception"), std::string::npos) << doc.error();
    EXPECT_FALSE(doc.error().empty());
  }
}

// The depth limit is told apart from malformed text by its kind, the
// sentence staying the same.
TEST(StrictJson, KindSeparatesTheDepthLimitFromMalformedText) {
  // This text is malformed too, as nothing is closed, but the depth limit is met first and decides
  // the kind.
  std::string deep(300, '[');
  struct Case {
    std::string text;
    base::ErrorCode code;
  } cases[] = {{deep, base::ErrorCode::limit},
               {"[1,]", base::ErrorCode::invalid},
               {R"({"a":1,"a":2})", base::ErrorCode::invalid},
               {"", base::ErrorCode::invalid}};
  for (const Case& c : cases) {
    auto kinded = base::parse_strict_with_kind(c.text);
    ASSERT_FALSE(kinded) << c.text;
    EXPECT_EQ(kinded.error().code, c.code) << c.text;
    EXPECT_EQ(kinded.error().sentence, base::parse_strict(c.text).error());
  }
  auto fine = base::parse_strict_with_kind(R"({"a":[1]})");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->dump(), R"({"a":[1]})");
}

}  // namespace
