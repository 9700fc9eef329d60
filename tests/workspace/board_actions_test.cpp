// Board actions on a document in memory: the elements an add builds, update
// and remove by agent identifier, the outline, and the limits.
#include "workspace/board_actions.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/fnv1a.h"

namespace {

using base::Json;

constexpr std::int64_t kNow = 1'700'000'000'000;

Json doc(Json elements = Json::array()) {
  return Json{{"type", "excalidraw"}, {"elements", std::move(elements)}};
}

base::Status apply(Json& document, std::vector<Json> actions) {
  return workspace::apply_actions_to_document(document, actions, std::nullopt, std::nullopt, kNow);
}

TEST(BoardAdd, DefaultRectangleAndDerivedIds) {
  auto element = workspace::build_added_element(Json{{"op", "add"}, {"id", "box1"}}, kNow);
  ASSERT_TRUE(element) << element.error();
  EXPECT_EQ((*element)["id"], "velkin-" + base::hex16(base::fnv1a64("box1")));
  EXPECT_EQ((*element)["type"], "rectangle");
  EXPECT_EQ((*element)["width"], 180.0);
  EXPECT_TRUE((*element)["width"].is_number_float());
  EXPECT_EQ((*element)["height"], 80.0);
  EXPECT_EQ((*element)["x"], 0.0);
  EXPECT_EQ((*element)["roundness"], (Json{{"type", 3}}));
  EXPECT_EQ((*element)["seed"], static_cast<std::int64_t>(base::fnv1a64("box1:seed") & 0x7fffffff));
  EXPECT_EQ((*element)["versionNonce"], static_cast<std::int64_t>(base::fnv1a64("box1:nonce") & 0x7fffffff));
  EXPECT_EQ((*element)["updated"], kNow);
  EXPECT_EQ((*element)["customData"], (Json{{"velkinAgentId", "box1"}}));
  EXPECT_EQ((*element)["isDeleted"], false);
  EXPECT_TRUE((*element)["frameId"].is_null());
  EXPECT_EQ(element->size(), 27u);

  auto narrow = workspace::build_added_element(Json{{"id", "n"}, {"width", -5}, {"height", 0}, {"kind", 7}}, kNow);
  ASSERT_TRUE(narrow);
  EXPECT_EQ((*narrow)["width"], 1.0);
  EXPECT_EQ((*narrow)["height"], 1.0);
  EXPECT_EQ((*narrow)["type"], "rectangle");  // a kind that is not a string
}

TEST(BoardAdd, TextAndArrow) {
  auto text = workspace::build_added_element(Json{{"id", "t"}, {"kind", "text"}}, kNow);
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["text"], "");
  EXPECT_EQ((*text)["originalText"], "");
  EXPECT_EQ((*text)["fontSize"], 20.0);
  EXPECT_EQ((*text)["fontFamily"], 5);
  EXPECT_EQ((*text)["lineHeight"], 1.25);
  EXPECT_TRUE((*text)["roundness"].is_null());

  auto arrow = workspace::build_added_element(Json{{"id", "a"}, {"kind", "arrow"}, {"width", 300}, {"height", 0}}, kNow);
  ASSERT_TRUE(arrow);
  EXPECT_EQ((*arrow)["height"], 1.0);
  EXPECT_EQ((*arrow)["points"].dump(), "[[0,0],[300.0,1.0]]");
  EXPECT_EQ((*arrow)["endArrowhead"], "arrow");
  EXPECT_TRUE((*arrow)["startArrowhead"].is_null());
}

TEST(BoardAdd, Refusals) {
  EXPECT_EQ(workspace::build_added_element(Json{{"op", "add"}}, kNow).error(), "add action needs id");
  EXPECT_EQ(workspace::build_added_element(Json{{"id", 3}}, kNow).error(), "add action needs id");
  EXPECT_EQ(workspace::build_added_element(Json{{"id", "x"}, {"kind", "Rectangle"}}, kNow).error(),
            "kind must be rectangle, ellipse, diamond, text, or arrow");
  EXPECT_TRUE(workspace::build_added_element(Json{{"id", ""}}, kNow));
}

TEST(BoardApply, UpdateRemoveAndOutline) {
  Json drawn{{"id", "app-1"}, {"type", "ellipse"}, {"x", 5}, {"version", 7}, {"text", 3}};
  Json document = doc(Json::array({drawn}));
  ASSERT_TRUE(apply(document, {Json{{"op", "add"}, {"id", "box1"}, {"kind", "text"}, {"text", "hi"}},
                               Json{{"op", "update"}, {"id", "box1"}, {"text", "bye"}, {"x", nullptr}},
                               Json{{"op", "update"}, {"id", "app-1"}, {"strokeColor", "#f00"}}}));
  const Json& elements = document["elements"];
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0]["version"], 8);
  EXPECT_EQ(elements[0]["strokeColor"], "#f00");
  EXPECT_EQ(elements[1]["text"], "bye");
  EXPECT_EQ(elements[1]["originalText"], "bye");
  EXPECT_TRUE(elements[1]["x"].is_null());
  EXPECT_EQ(elements[1]["version"], 2);
  EXPECT_EQ(document["velkinMeta"], Json::object());

  auto outline = workspace::board_outline(document);
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[0].id, "app-1");
  EXPECT_EQ(outline[0].kind, "ellipse");
  EXPECT_FALSE(outline[0].text);  // a text that is not a string
  EXPECT_EQ(outline[0].x, 5.0);
  EXPECT_EQ(outline[1].id, "box1");
  EXPECT_EQ(outline[1].text, "bye");
  EXPECT_EQ(outline[1].x, 0.0);

  // Removing twice succeeds; the element stays, deleted, and leaves the outline.
  ASSERT_TRUE(apply(document, {Json{{"op", "remove"}, {"id", "box1"}}, Json{{"op", "remove"}, {"id", "box1"}}}));
  EXPECT_EQ(document["elements"].size(), 2u);
  EXPECT_EQ(document["elements"][1]["isDeleted"], true);
  EXPECT_EQ(document["elements"][1]["version"], 2);
  EXPECT_EQ(workspace::board_outline(document).size(), 1u);
}

TEST(BoardApply, ActionSentences) {
  struct Case {
    Json action;
    std::string error;
  };
  Json scalar_element = doc(Json::array({Json{{"id", "e"}}, 5}));
  const Case cases[] = {
      {Json::array(), "board action needs op"},
      {Json{{"op", 1}}, "board action needs op"},
      {Json{{"op", "update"}}, "update action needs id"},
      {Json{{"op", "remove"}, {"id", 2}}, "remove action needs id"},
      {Json{{"op", "update"}, {"id", "nope"}}, "board element not found: nope"},
      {Json{{"op", "Add"}, {"id", "x"}}, "unsupported board action: Add"},
  };
  for (const auto& c : cases) {
    Json document = scalar_element;
    auto applied = apply(document, {c.action});
    ASSERT_FALSE(applied) << c.action.dump();
    EXPECT_EQ(applied.error(), c.error);
  }
  Json shadow = doc(Json::array({Json::array()}));
  EXPECT_EQ(apply(shadow, {Json{{"op", "update"}, {"id", ""}}}).error(), "board element must be an object");

  Json document = doc();
  std::vector<Json> many(501, Json{{"op", "add"}, {"id", "x"}});
  EXPECT_EQ(workspace::apply_actions_to_document(document, many, {}, {}, kNow).error(), "too many board actions");
  many.pop_back();
  EXPECT_TRUE(workspace::apply_actions_to_document(document, many, {}, {}, kNow));
  EXPECT_EQ(document["elements"].size(), 500u);

  Json bad_meta{{"type", "excalidraw"}, {"velkinMeta", 3}};
  EXPECT_EQ(workspace::apply_actions_to_document(bad_meta, {}, std::string("d"), {}, kNow).error(),
            "velkinMeta must be an object");
  EXPECT_EQ(bad_meta["elements"], Json::array());  // inserted when missing
  Json not_array{{"elements", 1}};
  EXPECT_EQ(apply(not_array, {}).error(), "board elements must be an array");
  Json scalar = 1;
  EXPECT_EQ(apply(scalar, {}).error(), "board root must be an object");
}

TEST(BoardApply, DescriptionAndTags) {
  Json document = doc();
  document["velkinMeta"] = Json{{"description", "old"}, {"tags", "a"}};
  ASSERT_TRUE(workspace::apply_actions_to_document(document, {}, std::string(""), std::nullopt, kNow));
  EXPECT_EQ(document["velkinMeta"], (Json{{"description", ""}, {"tags", "a"}}));
}

TEST(BoardKey, AgentIdFirst) {
  EXPECT_EQ(workspace::element_key(Json{{"id", "e"}, {"customData", {{"velkinAgentId", "mine"}}}}), "mine");
  EXPECT_EQ(workspace::element_key(Json{{"id", "e"}, {"customData", {{"velkinAgentId", 4}}}}), "e");
  EXPECT_EQ(workspace::element_key(Json{{"id", 4}}), "");
  EXPECT_EQ(workspace::element_key(Json::array()), "");
}

}  // namespace
