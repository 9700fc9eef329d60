// main … , views … and folders create (Main) through the velkin executable:
// folder naming, the tree edits and their refusals, and the notes' view_tag
// lines kept in step with the views.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "base/strict_json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::ChildResult;

class CliMainViews : public ::testing::Test {
 protected:
  CliMainViews() {
    write("Inbox/plan.md", "---\nid: 01PLAN\n---\n# Plan\n");
    write("Inbox/memo.md", "---\nid: 01MEMO\n---\n# Memo\n");
    write("Inbox/locked.md", "---\nid: 01LOCK\nlocked: true\n---\n# Locked\n");
    write("Inbox/secure.md", "---\nid: 01SEC\nsecure: true\n---\n# Secure\n");
  }

  ChildResult run(const std::vector<std::string>& args) {
    std::vector<std::string> env{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "VELKIN_CORPUS_ROOT=" + vault_.string()};
    return testing_support::run_child(VELKIN_BIN, args, env);
  }
  Json ok(const std::vector<std::string>& args) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, 0) << testing::PrintToString(args) << " " << result.err;
    EXPECT_EQ(result.err, "");
    auto parsed = base::parse_strict(result.out);
    return parsed ? *parsed : Json();
  }
  std::string error(const std::vector<std::string>& args) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(args);
    EXPECT_EQ(result.out, "") << testing::PrintToString(args);
    auto parsed = base::parse_strict(result.err);
    if (!parsed || !parsed->contains("error")) return "(unparsed) " + result.err;
    return (*parsed)["error"];
  }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((vault_ / rel).parent_path());
    testing_support::write_file(vault_ / rel, text);
  }
  std::string read(const std::string& rel) { return testing_support::read_file(vault_ / rel); }
  bool tagged(const std::string& rel, const std::string& view) {
    return read(rel).find("\nview_tag: " + view + "\n") != std::string::npos;
  }
  bool has_tag(const std::string& rel) { return read(rel).find("view_tag") != std::string::npos; }

  testing_support::TempDir home_;
  fs::path vault_ = home_ / "Vault";
};

Json leaf(const std::string& reference) { return Json{{"note", reference}}; }
Json folder(const std::string& name, Json children = Json::array()) {
  return Json{{"children", std::move(children)}, {"folder", name}};
}

TEST_F(CliMainViews, MainFoldersGetFreeNamesAndIds) {
  EXPECT_EQ(ok({"folders", "create", "--name", " Plans "}), (Json{{"id", "main:Plans"}, {"scope", "main"}}));
  EXPECT_EQ(ok({"folders", "create", "--name", "Plans"}), (Json{{"id", "main:Plans 2"}, {"scope", "main"}}));
  EXPECT_EQ(ok({"main", "create-folder", "--name", "2026", "--parent", "main:Plans"}),
            (Json{{"id", "main:Plans/2026"}}));
  // A parent that names no folder means the top level.
  EXPECT_EQ(ok({"main", "create-folder", "--name", "Loose", "--parent", "main:Nowhere"}), (Json{{"id", "main:Loose"}}));
  for (const std::string bad : {"", "   ", "a/b", "a:b"}) {
    EXPECT_EQ(error({"main", "create-folder", "--name", bad}),
              "a Main folder name must be one non-empty path component");
    EXPECT_EQ(error({"folders", "create", "--name", bad}), "a Main folder name must be one non-empty path component");
  }
  EXPECT_EQ(error({"main", "create-folder"}), "--name is required");
  EXPECT_EQ(
      ok({"main", "list"}),
      (Json{{"tree", Json::array({folder("Plans", Json::array({folder("2026")})), folder("Plans 2"), folder("Loose")})},
            {"version", 1}}));
}

TEST_F(CliMainViews, MainAddMoveRemove) {
  ok({"main", "create-folder", "--name", "A"});
  ok({"main", "create-folder", "--name", "B", "--parent", "main:A"});
  Json added = ok({"main", "add", "01PLAN", "--parent", "main:A"});
  ok({"main", "add", "01PLAN"});  // already in Main: one leaf stays
  ok({"main", "add", "01SEC"});   // stored, but agents never see it
  EXPECT_EQ(added["tree"], Json::array({folder("A", Json::array({folder("B"), leaf("01PLAN")}))}));
  EXPECT_EQ(ok({"main", "list"})["tree"], added["tree"]);
  EXPECT_NE(read(".velkin/main.json").find("01SEC"), std::string::npos);

  EXPECT_EQ(error({"main", "move", "main:A", "--parent", "main:A/B"}), "a Main folder cannot move into itself");
  EXPECT_EQ(error({"main", "move", "main:A", "--parent", "main:A"}), "a Main folder cannot move into itself");
  EXPECT_EQ(error({"main", "move", "main:A"}), "--parent is required");
  EXPECT_EQ(error({"main", "move", "nothing", "--parent", "main:"}), "Main item not found: nothing");
  EXPECT_EQ(ok({"main", "move", "01PLAN", "--parent", "main:A/B"})["tree"],
            Json::array({folder("A", Json::array({folder("B", Json::array({leaf("01PLAN")}))}))}));
  EXPECT_EQ(error({"main", "remove", "nothing"}), "Main item not found: nothing");
  EXPECT_EQ(ok({"main", "remove", "main:A"})["tree"], Json::array());
  EXPECT_TRUE(fs::exists(vault_ / "Inbox/plan.md"));
  EXPECT_EQ(error({"main", "add"}), "main add needs an item id");
}

TEST_F(CliMainViews, BrokenMainIsListedEmptyButNeverOverwritten) {
  write(".velkin/main.json", "{ broken");
  EXPECT_EQ(ok({"main", "list"}), (Json{{"tree", Json::array()}, {"version", 1}}));
  EXPECT_EQ(error({"main", "add", "01PLAN"}).rfind("invalid Main manifest: ", 0), 0u);
  EXPECT_EQ(read(".velkin/main.json"), "{ broken");
  EXPECT_FALSE(fs::exists(vault_ / ".velkin/main.json.lock"));
}

TEST_F(CliMainViews, ViewsKeepViewTagInStep) {
  EXPECT_EQ(ok({"views", "list"}), (Json{{"version", 1}, {"views", Json::array()}}));
  EXPECT_EQ(ok({"views", "create", "--name", " work "})["views"],
            Json::array({Json{{"name", "work"}, {"tree", Json::array()}}}));
  EXPECT_EQ(error({"views", "create", "--name", "WORK"}), "a view named WORK already exists");
  // A view name becomes a front-matter value: no line breaks.
  EXPECT_EQ(error({"views", "create", "--name", "bad\nname"}).rfind("invalid view name: ", 0), 0u);

  Json assigned = ok({"views", "assign", "01PLAN", "--view", "work"});
  EXPECT_EQ(assigned["views"][0]["tree"], Json::array({leaf("01PLAN")}));
  EXPECT_TRUE(tagged("Inbox/plan.md", "work"));
  EXPECT_NE(read(".velkin/main.json").find("01PLAN"), std::string::npos);  // placed in Main too

  // Renaming to another case of its own name is allowed; the tag follows.
  ok({"views", "rename", "work", "--to", "WORK"});
  EXPECT_TRUE(tagged("Inbox/plan.md", "WORK"));
  ok({"views", "create", "--name", "Focus"});
  EXPECT_EQ(error({"views", "rename", "missing", "--to", "focus"}), "a view named focus already exists");
  EXPECT_EQ(error({"views", "rename", "missing", "--to", "other"}), "view not found: missing");
  EXPECT_EQ(error({"views", "rename", "WORK"}), "--to is required");

  // Moving to another view retags; a missing view fails but Main keeps the item.
  ok({"views", "assign", "01PLAN", "--view", "Focus"});
  EXPECT_TRUE(tagged("Inbox/plan.md", "Focus"));
  EXPECT_EQ(error({"views", "assign", "01MEMO", "--view", "nope"}), "view not found: nope");
  EXPECT_NE(read(".velkin/main.json").find("01MEMO"), std::string::npos);
  EXPECT_FALSE(has_tag("Inbox/memo.md"));

  EXPECT_EQ(error({"views", "assign", "01LOCK", "--view", "Focus"}),
            "note is locked \u2014 an external agent may not tag it into a view");
  EXPECT_EQ(error({"views", "unassign", "01LOCK"}),
            "note is locked \u2014 an external agent may not tag it into a view");
  EXPECT_EQ(error({"views", "assign", "01SEC", "--view", "Focus"}),
            "This note is secure and can never be sent to a remote model.");

  EXPECT_EQ(ok({"views", "create-folder", "--view", "Focus", "--name", "Sub"}), (Json{{"id", "main:Sub"}}));
  EXPECT_EQ(ok({"views", "create-folder", "--view", "Focus", "--name", "Sub"}), (Json{{"id", "main:Sub 2"}}));
  EXPECT_EQ(error({"views", "create-folder", "--view", "nope", "--name", "Sub"}), "view not found: nope");
  EXPECT_EQ(error({"views", "create-folder", "--view", "Focus", "--name", "a/b"}),
            "a view folder name must be one non-empty path component");
  ok({"views", "assign", "01MEMO", "--view", "Focus", "--parent", "main:Sub"});
  EXPECT_EQ(
      ok({"views", "list", "--view", "Focus"}),
      (Json{{"name", "Focus"},
            {"tree", Json::array({leaf("01PLAN"), folder("Sub", Json::array({leaf("01MEMO")})), folder("Sub 2")})}}));
  EXPECT_EQ(error({"views", "list", "--view", "focus"}), "view not found: focus");

  ok({"views", "unassign", "01MEMO"});
  EXPECT_FALSE(has_tag("Inbox/memo.md"));
  ok({"views", "unassign", "01MEMO"});  // in no view: still succeeds

  Json deleted = ok({"views", "delete", "Focus"});
  EXPECT_EQ(deleted["views"], Json::array({Json{{"name", "WORK"}, {"tree", Json::array()}}}));
  EXPECT_FALSE(has_tag("Inbox/plan.md"));
  EXPECT_NE(read(".velkin/main.json").find("01PLAN"), std::string::npos);
  EXPECT_EQ(error({"views", "delete", "Focus"}), "view not found: Focus");
  EXPECT_FALSE(fs::exists(vault_ / ".velkin/views.json.lock"));
}

TEST_F(CliMainViews, NotesCreateCanJoinAView) {
  ok({"views", "create", "--name", "work"});
  Json created = ok({"notes", "create", "--title", "Task", "--view", "work"});
  const std::string id = created["note"]["id"];
  EXPECT_TRUE(tagged("Inbox/task.md", "work"));
  EXPECT_EQ(ok({"views", "list", "--view", "work"})["tree"], Json::array({leaf(id)}));
}

}  // namespace
