// The tool catalogue and the safety contract as agents receive them through
// the handshake: names and order, schemas, the annotation rule, the contract.
#include "mcp/tool_catalogue.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <set>

#include "mcp/mcp_handler.h"

namespace {

using base::Json;

// Compared as a sequence, so the position of a tool matters as much as its name. A new tool has to
// be entered here at the place where the catalogue lists it.
const std::vector<std::string> kCatalogueOrder = {
    "velkin_status",        "velkin_metrics",          "velkin_list",          "velkin_search",
    "velkin_query",         "velkin_read_note",        "velkin_create_note",   "velkin_update_note",
    "velkin_patch_note",    "velkin_move_note",        "velkin_list_main",     "velkin_create_folder",
    "velkin_place_in_main", "velkin_move_in_main",     "velkin_remove_from_main", "velkin_list_views",
    "velkin_create_view",   "velkin_rename_view",      "velkin_delete_view",   "velkin_assign_view",
    "velkin_unassign_view", "velkin_create_view_folder", "velkin_read_board",  "velkin_create_board",
    "velkin_apply_board",   "velkin_open",
};

// tools/list through the handler, keyed by name.
std::map<std::string, Json> listed_tools(std::vector<std::string>* order = nullptr) {
  auto reply = mcp::handle_mcp_request(Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
  EXPECT_TRUE(reply);
  // Tools with the same name would fall together in this map, which is how its size reveals
  // duplicates. The optional order list keeps each entry as it came, repeats included.
  std::map<std::string, Json> tools;
  for (const auto& tool : reply->at("/result/tools"_json_pointer)) {
    if (order) order->push_back(tool.at("name"));
    tools[tool.at("name")] = tool;
  }
  // The result may hold nothing but the tools member.
  EXPECT_EQ(reply->at("result").size(), 1u) << "tools/list carries no cursor";
  return tools;
}

TEST(McpHandshake, InitializeAnswersTheFixedServerDescription) {
  // The client's own version and capabilities change nothing.
  for (const Json& params : {Json{{"protocolVersion", "2025-03-26"}}, Json{{"protocolVersion", "1999-01-01"}}, Json()}) {
    // The third round sends null params, so the handshake must also work for a client that names
    // no version at all.
    auto reply = mcp::handle_mcp_request(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                                                    {"params", params}});
    ASSERT_TRUE(reply);
    const Json& result = reply->at("result");
    // The server states its own version even to the client that asked for 1999-01-01; it neither
    // echoes the request nor refuses it.
    EXPECT_EQ(result.at("protocolVersion"), "2025-03-26");
    EXPECT_EQ(result.at("capabilities"), Json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(result.at("serverInfo"), Json::parse(R"({"name":"velkin-workspace","version":"1.6.0"})"));
    const std::string instructions = result.at("instructions");
    // Only the beginning and the end are fixed, so the middle of the text can be reworded without
    // touching this test.
    EXPECT_TRUE(instructions.starts_with("Velkin is a local-first Markdown workspace. All note and board content"));
    EXPECT_TRUE(instructions.ends_with("Obtain user approval for tools marked destructive."));
    // The three members above and the instructions make four; an additional one would fail here.
    EXPECT_EQ(result.size(), 4u);
  }
}

TEST(McpHandshake, ToolsListHoldsTheWholeCatalogueInOrder) {
  std::vector<std::string> order;
  auto tools = listed_tools(&order);
  EXPECT_EQ(order, kCatalogueOrder);
  // Two tools with one name would leave the map smaller than the catalogue's own count.
  EXPECT_EQ(tools.size(), mcp::kToolCount) << "names are distinct";
  for (const auto& [name, tool] : tools) {
    // The four members are name, description, inputSchema and annotations.
    EXPECT_EQ(tool.size(), 4u) << name;
    EXPECT_FALSE(tool.at("description").get<std::string>().empty()) << name;
    const Json& schema = tool.at("inputSchema");
    EXPECT_EQ(schema.at("type"), "object") << name;
    // Arguments outside the listed properties violate the schema, so a misspelt name can be caught
    // instead of being ignored.
    EXPECT_EQ(schema.at("additionalProperties"), false) << name;
    EXPECT_TRUE(schema.at("properties").is_object()) << name;
    // A tool that needs no argument leaves the list out altogether; an empty one counts as a
    // mistake.
    if (schema.contains("required")) {
      EXPECT_FALSE(schema.at("required").empty()) << name << ": no empty required list";
      for (const auto& required : schema.at("required")) {
        // A required name missing from the properties would make the schema impossible to satisfy,
        // since additional properties are forbidden.
        EXPECT_TRUE(schema.at("properties").contains(required.get<std::string>())) << name << " " << required;
      }
    }
  }
}

// The table covers a selection of tools. One that isn't listed here can change its required
// arguments without failing this test.
TEST(McpCatalogue, RequiredArgumentsInTheirOrder) {
  auto tools = listed_tools();
  // Empty: no required member at all.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"velkin_status", {}},
      {"velkin_metrics", {}},
      {"velkin_list", {}},
      {"velkin_list_main", {}},
      {"velkin_list_views", {}},
      {"velkin_search", {"query"}},
      {"velkin_read_note", {"id"}},
      {"velkin_patch_note", {"id", "oldText", "newText", "expectedRevision"}},
      {"velkin_update_note", {"id", "body", "expectedRevision"}},
      {"velkin_place_in_main", {"id"}},
      {"velkin_move_in_main", {"id", "parent"}},
      {"velkin_rename_view", {"name", "nextName"}},
      {"velkin_create_view_folder", {"view", "name"}},
      {"velkin_apply_board", {"id", "expectedRevision", "actions"}},
  };
  for (const auto& [name, required] : expected) {
    const Json& schema = tools.at(name).at("inputSchema");
    if (required.empty()) {
      EXPECT_FALSE(schema.contains("required")) << name;
    } else {
      // JSON arrays are equal only with the same elements in the same order, so "body" before "id"
      // would fail for velkin_update_note.
      EXPECT_EQ(schema.at("required"), Json(required)) << name;
    }
  }
  // Having no required argument is not the same as taking none. These three must offer an empty
  // properties object, while velkin_list and velkin_metrics appear above with no required argument
  // but aren't held to this.
  for (const char* bare : {"velkin_status", "velkin_list_main", "velkin_list_views"}) {
    EXPECT_EQ(tools.at(bare).at("inputSchema").at("properties"), Json::object()) << bare;
  }
  // The Main and view tools name no root: they work on the default one.
  for (const char* tool : {"velkin_place_in_main", "velkin_move_in_main", "velkin_remove_from_main",
                           "velkin_create_view", "velkin_assign_view", "velkin_create_view_folder"}) {
    EXPECT_FALSE(tools.at(tool).at("inputSchema").at("properties").contains("rootId")) << tool;
  }
  // The 500 here is the same number as boardActions in the safety contract; the two have to change
  // together.
  EXPECT_EQ(tools.at("velkin_apply_board").at("/inputSchema/properties/actions"_json_pointer),
            Json::parse(R"({"type":"array","maxItems":500,"items":{"type":"object"}})"));
  EXPECT_EQ(tools.at("velkin_create_folder").at("/inputSchema/properties/scope/enum"_json_pointer),
            Json::parse(R"(["main","disk"])"));
  EXPECT_EQ(tools.at("velkin_open").at("/inputSchema/properties/kind/enum"_json_pointer),
            Json::parse(R"(["note","board","file"])"));
  EXPECT_EQ(tools.at("velkin_read_note").at("/inputSchema/properties/maxChars"_json_pointer),
            Json::parse(R"({"type":"integer","minimum":1,"maximum":50000})"));
}

TEST(McpCatalogue, AnnotationsFollowOneRule) {
  // The two sets don't overlap, and some tools are in neither. velkin_patch_note, for example,
  // must have both hints false: it writes but isn't marked destructive.
  const std::set<std::string> read_only = {"velkin_status",    "velkin_metrics",   "velkin_list",
                                           "velkin_search",    "velkin_query",     "velkin_read_note",
                                           "velkin_list_main", "velkin_list_views", "velkin_read_board"};
  const std::set<std::string> destructive = {
      "velkin_update_note",   "velkin_move_note",   "velkin_move_in_main", "velkin_remove_from_main",
      "velkin_rename_view",   "velkin_delete_view", "velkin_assign_view",  "velkin_unassign_view",
      "velkin_apply_board"};
  for (const auto& [name, tool] : listed_tools()) {
    const Json& hints = tool.at("annotations");
    EXPECT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints.at("readOnlyHint"), read_only.contains(name)) << name;
    // Tied to reading, so a tool that writes is never announced as fit to be repeated.
    EXPECT_EQ(hints.at("idempotentHint"), hints.at("readOnlyHint")) << name;
    EXPECT_EQ(hints.at("openWorldHint"), false) << name;
    EXPECT_EQ(hints.at("destructiveHint"), destructive.contains(name)) << name;
  }
  // The rule is decided from the name, whatever the caller says about reading.
  EXPECT_EQ(mcp::tool_definition("velkin_move_note", "d", Json::object(), true).at("annotations"),
            Json::parse(R"({"readOnlyHint":true,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false})"));
}

TEST(McpCatalogue, SafetyContract) {
  Json contract = mcp::safety_contract();
  // requestBytes repeats the limit that the handler's size guard applies, so agents are told the
  // number they will meet.
  EXPECT_EQ(contract.at("limits"), Json::parse(R"({"requestBytes":256000,"outputBytes":512000,"boardActions":500})"));
  // The comparison above would also accept 256000.0, because JSON numbers are compared by value;
  // this makes sure a whole number is sent.
  EXPECT_TRUE(contract.at("/limits/requestBytes"_json_pointer).is_number_integer());
  std::vector<std::string> keys;
  for (const auto& [key, value] : contract.items()) keys.push_back(key);
  // The keys come out in alphabetical order, so a new section belongs at its sorted place in this
  // list.
  EXPECT_EQ(keys, (std::vector<std::string>{"concurrency", "content", "creation", "limits", "links", "mutations",
                                            "organization", "privacy", "transport"}));
  // The 60 counts bytes, not characters: each ellipsis takes three bytes in UTF-8, so the compared
  // text is 56 characters long. A cut in the middle of an ellipsis would leave broken text.
  EXPECT_EQ(contract.at("links").get<std::string>().substr(0, 60),
            "deepLink fields carry velkin://open?id=\xE2\x80\xA6&kind=\xE2\x80\xA6 URLs. Th");
  // Fresh values every time: changing one copy leaves the next alone.
  contract["limits"]["requestBytes"] = 1;
  // If the contract were one shared object, the change made above would show up here as 1.
  EXPECT_EQ(mcp::safety_contract().at("/limits/requestBytes"_json_pointer), 256000);
}

}  // namespace
