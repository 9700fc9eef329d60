// Every tool through call_tool on a real default root and a connected
// folder: main paths, argument rules and their order, the root each tool
// works on, and the refusals that keep secure, secret-shaped and outside
// content away from agents.
#include "mcp/tool_calls.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "mcp/tool_catalogue.h"
#include "workspace/note_operations.h"
#include "platform/launcher_fake.h"
#include "support/temp_dir.h"

namespace {

using base::Json;
namespace fs = std::filesystem;

constexpr std::string_view kPlanId = "01PLAN0000000000000000000A";
constexpr std::string_view kSecureId = "01SECURE00000000000000000A";
constexpr std::string_view kFrozenId = "01FROZEN00000000000000000A";
constexpr std::string_view kKeyBlock =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n-----END RSA PRIVATE KEY-----\n";
constexpr std::string_view kSecureRefusal = "This note is secure and can never be sent to a remote model.";

class McpTools : public ::testing::Test {
 protected:
  McpTools() {
    dir_.write("home/Inbox/plan.md", fmt::format("---\nid: {}\n---\n# Plan\n\nmilk and honey\n", kPlanId));
    dir_.write("home/Inbox/vault codes.md",
               fmt::format("---\nid: {}\nsecure: true\n---\n# Vault codes\n\nhidden milk\n", kSecureId));
    dir_.write("home/Inbox/keys.md", "# Keys\n\nmilk and a key\n" + std::string(kKeyBlock));
    dir_.write("home/Inbox/frozen.md", "---\nid: 01FROZEN00000000000000000A\nlocked: true\n---\n# Frozen\n\nmilk\n");
    dir_.write("home/Board/sketch.excalidraw",
               R"({"type":"excalidraw","version":2,"elements":[{"id":"r","type":"rectangle","x":1,"y":2,)"
               R"("width":3,"height":4,"isDeleted":false}],"appState":{},"files":{}})");
    dir_.write("home/Board/keys.excalidraw",
               R"({"type":"excalidraw","elements":[{"id":"k","type":"text","text":"-----BEGIN RSA PRIVATE KEY-----"}]})");
    dir_.write("home/Projects/.keep", "");
    dir_.write("outside/loot.md", "# Loot\n\nmilk from outside\n");
    fs::create_symlink(dir_ / "outside/loot.md", dir_ / "home/Inbox/link.md");
    dir_.write("work/a.md", "---\nid: 01ABC\n---\n# Alpha\n\nwork milk\n");
    dir_.write("corpus.json", fmt::format(R"({{"version":1,"corpus":{{"absPath":"{}"}},)"
                                          R"("folders":[{{"id":"work","label":"Work","absPath":"{}"}}]}})",
                                          (dir_ / "home").string(), (dir_ / "work").string()));
    context_.environment.emplace();
    context_.environment->corpus_config = (dir_ / "corpus.json").string();
    context_.launcher = &launcher_;
  }

  base::Result<Json> call(std::string_view tool, const Json& arguments = Json::object()) {
    return mcp::call_tool(tool, arguments, context_);
  }
  Json ok(std::string_view tool, const Json& arguments = Json::object()) {
    auto result = call(tool, arguments);
    EXPECT_TRUE(result) << tool << " " << arguments << ": " << result.error();
    return result ? *result : Json();
  }
  std::string error(std::string_view tool, const Json& arguments) {
    auto result = call(tool, arguments);
    return result ? "(success) " + result->dump() : result.error();
  }
  static std::vector<std::string> ids(const Json& records) {
    std::vector<std::string> out;
    for (const auto& record : records) out.push_back(record.at("id"));
    return out;
  }

  testing_support::TempDir dir_;
  platform::FakeLauncher launcher_;
  mcp::ToolContext context_;
};

TEST_F(McpTools, ReadingToolsShowOnlyWhatAgentsMaySee) {
  Json status = ok("velkin_status", {{"rootId", "work"}});
  EXPECT_EQ(ids(status.at("roots")), (std::vector<std::string>{"default", "work"}));
  EXPECT_EQ(status.at("policy"), mcp::safety_contract());

  // A locked note is readable; only its edits are refused.
  const std::set<std::string> visible = {std::string(kPlanId), std::string(kFrozenId)};
  Json listing = ok("velkin_list");
  auto listed = ids(listing.at("notes"));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{std::string(kFrozenId), std::string(kPlanId), "Board/sketch.excalidraw"}));
  EXPECT_EQ(ids(ok("velkin_list", {{"rootId", "work"}}).at("notes")), std::vector<std::string>{"work:01ABC"});

  // "milk" is in every note; the secure, secret-shaped, locked-away and
  // linked-in ones never come back.
  auto found = ids(ok("velkin_search", {{"query", "milk"}}));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), visible);
  found = ids(ok("velkin_query", {{"query", "\"milk\""}}).at("notes"));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), visible);

  Json metrics = ok("velkin_metrics");
  EXPECT_EQ(metrics.at("visibleNotes"), 2);
  EXPECT_EQ(metrics.at("boards"), 2);

  for (const std::string& reference : {std::string(kSecureId), std::string("Inbox/keys.md")}) {
    EXPECT_EQ(error("velkin_read_note", {{"id", reference}}), kSecureRefusal) << reference;
  }
  EXPECT_EQ(error("velkin_read_board", {{"id", "Board/keys.excalidraw"}}), "this board carries secret-shaped "
                                                                           "content \xE2\x80\x94 it isn't available to "
                                                                           "connected agents.");
}

TEST_F(McpTools, ReferencesNeverLeaveTheRoot) {
  const std::vector<std::string> references = {"Inbox/link.md", "../outside/loot.md", "Inbox/../../outside/loot.md",
                                               (dir_ / "outside/loot.md").string()};
  for (const auto& reference : references) {
    auto read = call("velkin_read_note", {{"id", reference}});
    EXPECT_FALSE(read) << reference;
    auto board = call("velkin_read_board", {{"id", reference}});
    EXPECT_FALSE(board) << reference;
  }
  // A move out of the vault is refused and the note stays where it was.
  for (const std::string folder : {"../outside", "/tmp", "Inbox/../../outside"}) {
    EXPECT_FALSE(call("velkin_move_note", {{"id", kPlanId}, {"folder", folder}})) << folder;
  }
  EXPECT_TRUE(fs::exists(dir_ / "home/Inbox/plan.md"));
  EXPECT_FALSE(fs::exists(dir_ / "outside/plan.md"));
  EXPECT_FALSE(call("velkin_create_folder", {{"name", "../escape"}, {"scope", "disk"}}));
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
}

TEST_F(McpTools, ArgumentRulesAndTheirOrder) {
  struct Case {
    std::string tool;
    Json arguments;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"velkin_nonexistent", Json::object(), "unknown tool: velkin_nonexistent"},
      {"", Json::object(), "unknown tool: "},
      {"velkin_read_note", {{"id", 42}}, "id is required"},
      {"velkin_read_note", {{"id", nullptr}}, "id is required"},
      // The root is opened before the query is looked at; the read checks
      // its id before resolving anything.
      {"velkin_query", {{"rootId", "nope"}}, "unknown Velkin root: nope"},
      {"velkin_read_note", {{"rootId", "nope"}}, "id is required"},
      {"velkin_search", Json::object(), "query is required"},
      {"velkin_create_note", Json::object(), "title is required"},
      {"velkin_update_note", {{"id", kPlanId}}, "body is required"},
      {"velkin_update_note", {{"id", kPlanId}, {"body", "x"}}, "expectedRevision is required"},
      {"velkin_patch_note", {{"id", kPlanId}, {"newText", "a"}}, "oldText is required"},
      {"velkin_patch_note", {{"id", kPlanId}, {"oldText", "a"}}, "newText is required"},
      {"velkin_move_note", {{"id", kPlanId}}, "folder is required"},
      {"velkin_create_folder", {{"scope", "disk"}}, "name is required"},
      {"velkin_move_in_main", {{"id", "x"}}, "parent is required"},
      {"velkin_rename_view", {{"name", "a"}}, "nextName is required"},
      {"velkin_assign_view", {{"id", "x"}}, "view is required"},
      {"velkin_create_view_folder", {{"name", "a"}}, "view is required"},
      {"velkin_apply_board", Json::object(), "id is required"},
      // The action list is checked before the board is looked up.
      {"velkin_apply_board", {{"id", "Board/none.excalidraw"}, {"actions", "[]"}}, "actions must be an array"},
      {"velkin_apply_board", {{"id", "Board/none.excalidraw"}}, "actions must be an array"},
      {"velkin_apply_board", {{"id", "Board/sketch.excalidraw"}, {"actions", Json::array()}},
       "expectedRevision is required"},
      {"velkin_open", {{"id", kPlanId}, {"kind", "folder"}}, "kind must be note, board, or file"},
      {"velkin_open", {{"id", kSecureId}}, "item is unavailable to connected agents"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.tool, c.arguments), c.sentence) << c.tool << " " << c.arguments;
  EXPECT_TRUE(launcher_.calls().empty());
}

TEST_F(McpTools, CountArguments) {
  for (int i = 0; i < 3; ++i) dir_.write(fmt::format("home/Extra/n{}.md", i), fmt::format("# N{}\n\nbread\n", i));
  struct Case {
    Json limit;
    std::size_t listed;
  };
  // 4 notes and 1 visible board (the secret one is listed as a board too).
  const std::size_t all = ok("velkin_list").at("notes").size();
  const std::vector<Case> cases = {{0, 0}, {1, 1}, {2, 2}, {-5, all}, {2.5, all}, {"10", all}, {nullptr, all}};
  for (const auto& c : cases) {
    EXPECT_EQ(ok("velkin_list", {{"limit", c.limit}}).at("notes").size(), c.listed) << c.limit;
  }
  EXPECT_EQ(ok("velkin_search", {{"query", "bread"}, {"limit", 1}}).size(), 1u);
  EXPECT_EQ(ok("velkin_search", {{"query", "bread"}, {"limit", 1000}}).size(), 3u);
  EXPECT_EQ(ok("velkin_query", {{"query", "\"bread\""}, {"limit", 2}}).at("notes").size(), 2u);
}

TEST_F(McpTools, CapsAndDefaultsOnALargeRoot) {
  for (int i = 0; i < 510; ++i) dir_.write(fmt::format("home/Many/n{:03}.md", i), fmt::format("# N{}\n\nbread\n", i));
  EXPECT_EQ(ok("velkin_list").at("notes").size(), 100u);
  EXPECT_EQ(ok("velkin_list", {{"limit", 1000}}).at("notes").size(), 500u);
  EXPECT_EQ(ok("velkin_search", {{"query", "bread"}}).size(), 30u);
  EXPECT_EQ(ok("velkin_search", {{"query", "bread"}, {"limit", 1000}}).size(), 100u);
  EXPECT_EQ(ok("velkin_query", {{"query", "\"bread\""}}).at("notes").size(), 50u);
  EXPECT_EQ(ok("velkin_query", {{"query", "\"bread\""}, {"limit", 1000}}).at("notes").size(), 100u);
}

TEST_F(McpTools, NoteLifecycle) {
  Json created = ok("velkin_create_note", {{"title", "Trip"}, {"body", "pack bags\n"}});
  const std::string id = created.at("/note/id"_json_pointer);
  EXPECT_EQ(created.at("/note/diskFolderId"_json_pointer), "Inbox");
  EXPECT_EQ(created.at("/document/metrics/words"_json_pointer), 4);
  // New notes are in Main at once.
  Json main = ok("velkin_list_main");
  EXPECT_NE(main.dump().find(id), std::string::npos);

  Json read = ok("velkin_read_note", {{"id", id}});
  const std::string revision = read.at("revision");
  EXPECT_EQ(read.at("/page/nextOffset"_json_pointer), nullptr);

  Json updated = ok("velkin_update_note", {{"id", id}, {"body", "# Trip\n\npack bags and maps\n"},
                                           {"expectedRevision", revision}});
  const std::string updated_revision = updated.at("revision");
  EXPECT_NE(updated_revision, revision);
  // The stale revision is refused now.
  EXPECT_TRUE(error("velkin_update_note", {{"id", id}, {"body", "lost"}, {"expectedRevision", revision}})
                  .starts_with("revision conflict: expected"));
  Json patched = ok("velkin_patch_note", {{"id", id}, {"oldText", "maps"}, {"newText", "tickets"},
                                          {"expectedRevision", updated_revision}});
  EXPECT_EQ(patched.at("/note/body"_json_pointer), "# Trip\n\npack bags and tickets\n");

  // Secret-shaped text never enters, locked notes are never changed.
  const std::string before = dir_.read("home/Inbox/trip.md");
  EXPECT_EQ(error("velkin_patch_note", {{"id", id}, {"oldText", "tickets"}, {"newText", std::string(kKeyBlock)},
                                        {"expectedRevision", patched.at("revision")}}),
            workspace::kSensitiveBodyRefusal);
  EXPECT_EQ(error("velkin_update_note", {{"id", id}, {"body", "keys:\n" + std::string(kKeyBlock)},
                                         {"expectedRevision", patched.at("revision")}}),
            workspace::kSensitiveBodyRefusal);
  EXPECT_EQ(dir_.read("home/Inbox/trip.md"), before) << "nothing secret-shaped was written";
  EXPECT_FALSE(call("velkin_create_note", {{"title", "Keys"}, {"body", std::string(kKeyBlock)}}));
  Json frozen_read = ok("velkin_read_note", {{"id", kFrozenId}});
  EXPECT_EQ(error("velkin_update_note", {{"id", kFrozenId}, {"body", "thawed"},
                                         {"expectedRevision", frozen_read.at("revision")}}),
            "note is locked \u2014 an external agent may not edit it");

  Json moved = ok("velkin_move_note", {{"id", id}, {"folder", "Projects"}});
  EXPECT_EQ(moved.at("diskFolderId"), "Projects");
  EXPECT_TRUE(fs::exists(dir_ / "home/Projects/trip.md"));
  EXPECT_FALSE(fs::exists(dir_ / "home/Inbox/trip.md"));
}

TEST_F(McpTools, ReadNoteIsPagedByCharacters) {
  // 25,000 characters, each "é" two bytes.
  std::string body;
  for (int i = 0; i < 25000 - 1; ++i) body += "\xC3\xA9";
  dir_.write("home/Inbox/long.md", "---\nid: 01LONG0000000000000000000A\n---\n" + body + "\n");
  const Json id{{"id", "01LONG0000000000000000000A"}};
  Json first = ok("velkin_read_note", id);
  EXPECT_EQ(first.at("page"), Json::parse(R"({"nextOffset":20000,"offset":0,"totalChars":25000})"));
  EXPECT_EQ(first.at("/note/body"_json_pointer).get<std::string>().size(), 40000u);
  EXPECT_FALSE(first.at("note").contains("revision")) << "the revision stands at the top only";
  EXPECT_EQ(first.at("/document/metrics/characters"_json_pointer), 25000) << "statistics of the whole note";

  Json args = id;
  args["offset"] = 20000;
  Json second = ok("velkin_read_note", args);
  EXPECT_EQ(second.at("page"), Json::parse(R"({"nextOffset":null,"offset":20000,"totalChars":25000})"));
  EXPECT_EQ(second.at("/note/body"_json_pointer), body.substr(40000) + "\n");
  EXPECT_EQ(second.at("revision"), first.at("revision"));

  args["offset"] = 90000;
  Json beyond = ok("velkin_read_note", args);
  EXPECT_EQ(beyond.at("/note/body"_json_pointer), "");
  EXPECT_EQ(beyond.at("page"), Json::parse(R"({"nextOffset":null,"offset":90000,"totalChars":25000})"));

  args = id;
  args["maxChars"] = 60000;
  EXPECT_EQ(ok("velkin_read_note", args).at("/page/nextOffset"_json_pointer), nullptr);
  args["offset"] = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(ok("velkin_read_note", args).at("/note/body"_json_pointer), "") << "the end saturates";

  workspace::NoteDocument document;
  document.note.body = std::string(60000, 'a');
  Json capped = mcp::read_note_result(document, 0, mcp::kReadNoteMaxChars);
  EXPECT_EQ(capped.at("/page/nextOffset"_json_pointer), 50000);
  EXPECT_EQ(capped.at("deepLink"), nullptr);
  EXPECT_EQ(capped.at("/note/origin"_json_pointer), nullptr);
}

TEST_F(McpTools, MainAndViewToolsWorkOnTheDefaultRoot) {
  // rootId is ignored by the Main and view tools and by Main folders.
  Json folder = ok("velkin_create_folder", {{"name", "Ideas"}, {"scope", "DISK"}, {"rootId", "work"}});
  EXPECT_EQ(folder, (Json{{"id", "main:Ideas"}, {"scope", "main"}}));
  EXPECT_FALSE(fs::exists(dir_ / "work/Ideas"));
  EXPECT_FALSE(fs::exists(dir_ / "home/Ideas"));

  Json placed = ok("velkin_place_in_main", {{"id", kPlanId}, {"parent", "main:Ideas"}, {"rootId", "work"}});
  EXPECT_NE(placed.dump().find(kPlanId), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "work/.velkin/main.json"));
  Json moved = ok("velkin_move_in_main", {{"id", kPlanId}, {"parent", "main:"}});
  EXPECT_EQ(moved, ok("velkin_list_main"));
  EXPECT_EQ(moved.at("/tree/1/note"_json_pointer), kPlanId);

  Json views = ok("velkin_create_view", {{"name", "Week"}});
  EXPECT_EQ(views.at("/views/0/name"_json_pointer), "Week");
  Json view_folder = ok("velkin_create_view_folder", {{"view", "Week"}, {"name", "Mon"}});
  EXPECT_EQ(view_folder.size(), 1u);
  Json assigned = ok("velkin_assign_view", {{"id", kPlanId}, {"view", "Week"}, {"parent", view_folder.at("id")}});
  EXPECT_NE(assigned.dump().find(kPlanId), std::string::npos);
  EXPECT_NE(dir_.read("home/Inbox/plan.md").find("view_tag"), std::string::npos);
  Json unassigned = ok("velkin_unassign_view", {{"id", kPlanId}});
  EXPECT_EQ(unassigned.dump().find(kPlanId), std::string::npos);
  EXPECT_EQ(ok("velkin_rename_view", {{"name", "Week"}, {"nextName", "Month"}}).at("/views/0/name"_json_pointer),
            "Month");
  EXPECT_EQ(ok("velkin_delete_view", {{"name", "Month"}}).at("views"), Json::array());
  Json removed = ok("velkin_remove_from_main", {{"id", kPlanId}});
  EXPECT_EQ(removed.dump().find(kPlanId), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "home/Inbox/plan.md")) << "removing from Main deletes nothing";

  // A disk folder only on the exact word, in the named root.
  Json disk = ok("velkin_create_folder", {{"name", "Archive2"}, {"scope", "disk"}, {"rootId", "work"}});
  EXPECT_EQ(disk.at("id"), "work:Archive2");
  EXPECT_TRUE(fs::is_directory(dir_ / "work/Archive2"));
}

TEST_F(McpTools, BoardsNeverCarryTheScene) {
  Json read = ok("velkin_read_board", {{"id", "Board/sketch.excalidraw"}});
  EXPECT_FALSE(read.at("board").contains("body"));
  EXPECT_EQ(read.at("outline").size(), 1u);

  ok("velkin_create_view", {{"name", "Later"}});
  Json created = ok("velkin_create_board", {{"name", "Flow"}, {"description", "steps"}, {"view", "Later"}});
  EXPECT_NE(ok("velkin_list_views").dump().find(created.at("/board/id"_json_pointer).get<std::string>()),
            std::string::npos);
  EXPECT_FALSE(created.at("board").contains("body"));
  EXPECT_EQ(created.at("description"), "steps");
  // The board stays created when its view does not exist.
  EXPECT_EQ(error("velkin_create_board", {{"name", "Flow2"}, {"view", "Nope"}}), "view not found: Nope");
  EXPECT_TRUE(fs::exists(dir_ / "home/Board/Flow2.excalidraw"));

  Json applied = ok("velkin_apply_board",
                    {{"id", "Board/sketch.excalidraw"},
                     {"expectedRevision", read.at("revision")},
                     {"actions", Json::array({Json{{"op", "remove"}, {"id", "r"}}})},
                     {"tags", "flow"}});
  EXPECT_FALSE(applied.at("board").contains("body"));
  EXPECT_EQ(applied.at("outline"), Json::array());
  EXPECT_EQ(applied.at("tags"), "flow");
  // The old revision is stale now.
  EXPECT_TRUE(error("velkin_apply_board", {{"id", "Board/sketch.excalidraw"},
                                           {"expectedRevision", read.at("revision")},
                                           {"actions", Json::array()}})
                  .starts_with("revision conflict"));
}

TEST_F(McpTools, OpenQueuesARequestForTheApplication) {
  Json opened = ok("velkin_open", {{"id", kPlanId}});
  EXPECT_EQ(opened.at("queued"), true);
  EXPECT_EQ(opened.at("kind"), "note");
  ASSERT_EQ(launcher_.calls().size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "home/.velkin/workspace-open.json"));
}

}  // namespace
