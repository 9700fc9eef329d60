// notes query, boards read|create|update|apply and open through the velkin
// executable against fixture vaults: exact streams, exit statuses and files.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "base/strict_json.h"
#include "store/revision.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using base::Json;
using testing_support::ChildResult;

class CliWrite : public ::testing::Test {
 protected:
  CliWrite() {
    std::filesystem::create_directories(vault_);
    std::filesystem::create_directories(bin_);
    testing_support::write_file(bin_ / "gio", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_GIO_LOG.tmp\"\n"
                                              "mv \"$FAKE_GIO_LOG.tmp\" \"$FAKE_GIO_LOG\"\n");
    std::filesystem::permissions(bin_ / "gio", std::filesystem::perms::owner_all);
  }
  ChildResult run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> env{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "VELKIN_CORPUS_ROOT=" + vault_.string(), "PATH=" + bin_.string() + ":/usr/bin:/bin",
                                 "FAKE_GIO_LOG=" + (home_ / "gio.log").string()};
    return testing_support::run_child(VELKIN_BIN, args, env, input);
  }
  Json ok(const std::vector<std::string>& args, const std::string& input = {}) {
    ChildResult result = run(args, input);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    auto parsed = base::parse_strict(result.out);
    EXPECT_TRUE(parsed) << result.out;
    if (!parsed) return Json();
    EXPECT_EQ(base::pretty(*parsed) + "\n", result.out);
    return *parsed;
  }
  std::string error(const std::vector<std::string>& args, const std::string& input = {}) {
    ChildResult result = run(args, input);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    auto parsed = base::parse_strict(result.err);
    if (!parsed || !parsed->contains("error")) return "(unparsed) " + result.err;
    Json expected{{"error", (*parsed)["error"]}, {"ok", false}};
    EXPECT_EQ(result.err, expected.dump() + "\n");
    return (*parsed)["error"];
  }
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((vault_ / rel).parent_path());
    testing_support::write_file(vault_ / rel, text);
  }
  std::string read(const std::string& rel) { return testing_support::read_file(vault_ / rel); }

  testing_support::TempDir home_;
  std::filesystem::path vault_ = home_ / "Vault";
  std::filesystem::path bin_ = home_ / "bin";
};

TEST_F(CliWrite, NotesQuery) {
  write("Inbox/a.md", "---\nid: 01A\nupdated: 2026-07-03T10:00:00Z\narea: Projects\ntags: [payments]\n---\n# Plan A\n");
  write("Inbox/s.md", "---\nid: 01S\nsecure: true\narea: projects\n---\n# Plan S\n");
  Json result = ok({"notes", "query", "area:projects tags:payments"});
  EXPECT_EQ(result["count"], 1);
  EXPECT_EQ(result["query"]["source"], "area:projects tags:payments");
  EXPECT_EQ(result["query"]["clauses"][0], (Json{{"field", "area"}, {"operator", "="}, {"value", "projects"}}));
  const Json& row = result["notes"][0];
  EXPECT_EQ(row["id"], "01A");
  EXPECT_EQ(row["deepLink"], "velkin://open?id=01A&kind=note");
  EXPECT_EQ(row["metadata"]["tags"], Json::array({"payments"}));
  EXPECT_EQ(row["metadata"]["updated"], Json::array({"2026-07-03"}));
  EXPECT_FALSE(row["metadata"].contains("text"));

  EXPECT_EQ(ok({"notes", "query", "Plan", "--limit", "0"})["count"], 1);
  EXPECT_EQ(error({"notes", "query", "colour:red"}), "unknown query field: colour");
  EXPECT_EQ(error({"notes", "query", "updated:>=2026-7-1"}), "updated needs an ISO YYYY-MM-DD value");
  EXPECT_EQ(error({"notes", "query", "   "}), "query must contain at least one clause");
  EXPECT_EQ(error({"notes", "query", "--limit", "3"}), "notes query needs an expression");
  EXPECT_EQ(error({"notes", "query", "x", "--limit", "-1"}), "--limit must be an integer");
  EXPECT_EQ(error({"notes", "query", "x", "--root", "nope"}), "unknown Velkin root: nope");
}

TEST_F(CliWrite, BoardLifecycle) {
  Json created = ok({"boards", "create", "--name", "Plan", "--description", "Road", "--tags", "a b"});
  EXPECT_EQ(created["board"]["id"], "Board/Plan.excalidraw");
  EXPECT_EQ(created["description"], "Road");
  EXPECT_EQ(created["tags"], "a b");
  EXPECT_EQ(created["outline"], Json::array());
  EXPECT_EQ(created["deepLink"], "velkin://open?id=Board%2FPlan.excalidraw&kind=board");
  auto main = base::parse_strict(read(".velkin/main.json"));
  ASSERT_TRUE(main);
  EXPECT_EQ((*main)["tree"], Json::array({Json{{"note", "Board/Plan.excalidraw"}}}));

  std::string revision = created["revision"];
  std::string actions = R"([{"op":"add","id":"box1","kind":"text","text":"Hello","x":10}])";
  EXPECT_EQ(error({"boards", "apply", "Board/Plan.excalidraw", "--actions", actions}), "--revision is required");
  Json applied = ok({"boards", "apply", "Board/Plan.excalidraw", "--actions", actions, "--revision", revision});
  ASSERT_EQ(applied["outline"].size(), 1u);
  EXPECT_EQ(applied["outline"][0],
            (Json{{"height", 80.0}, {"id", "box1"}, {"kind", "text"}, {"text", "Hello"}, {"width", 180.0},
                  {"x", 10.0}, {"y", 0.0}}));
  EXPECT_EQ(applied["description"], "Road");  // left as it was
  EXPECT_EQ(applied["revision"], store::revision_of(read("Board/Plan.excalidraw")));

  // The old revision is stale now: refused, and the file stays as it is.
  std::string before = read("Board/Plan.excalidraw");
  std::string stale = error({"boards", "apply", "Board/Plan.excalidraw", "--actions", "[]", "--revision", revision});
  EXPECT_TRUE(stale.starts_with("revision conflict: expected " + revision)) << stale;
  EXPECT_EQ(read("Board/Plan.excalidraw"), before);
  EXPECT_EQ(error({"boards", "apply", "Board/Plan.excalidraw", "--actions",
                   R"([{"op":"remove","id":"box1","id":"x"}])", "--revision", applied["revision"]})
                .rfind("actions must be a JSON array: duplicate key", 0),
            0u);
  EXPECT_EQ(error({"boards", "apply", "Board/Plan.excalidraw", "--actions", R"([{"op":"remove","id":"nope"}])",
                   "--revision", applied["revision"]}),
            "board element not found: nope");

  Json removed = ok({"boards", "apply", "Board/Plan.excalidraw", "--stdin", "--revision", applied["revision"],
                     "--tags", ""},
                    R"([{"op":"remove","id":"box1"}])");
  EXPECT_EQ(removed["outline"], Json::array());
  EXPECT_EQ(removed["tags"], "");

  std::string replacement = "{\"type\":\"excalidraw\",\"elements\":[{\"id\":\"z\",\"type\":\"diamond\"}]}";
  write("replacement.json", replacement);
  Json replaced = ok({"boards", "update", "Board/Plan.excalidraw", "--body-file", (vault_ / "replacement.json").string(),
                      "--revision", removed["revision"]});
  EXPECT_EQ(replaced["board"]["body"], replacement);
  EXPECT_EQ(read("Board/Plan.excalidraw"), replacement);
  EXPECT_EQ(ok({"boards", "read", "Board/Plan.excalidraw"})["outline"][0]["kind"], "diamond");

  EXPECT_EQ(error({"boards", "read"}), "boards read needs an id");
  EXPECT_EQ(error({"boards", "read", "Board/none.excalidraw"}), "board not found: Board/none.excalidraw");
  EXPECT_EQ(error({"boards", "update", "Board/Plan.excalidraw", "--body", "{}", "--revision", " "}),
            "expectedRevision is required; read the item immediately before editing it");
}

TEST_F(CliWrite, OpenWritesTheRequestAndWakesTheApplication) {
  write("Inbox/a.md", "---\nid: 01A\n---\n# A\n");
  Json reply = ok({"open", "01A"});
  EXPECT_EQ(reply, (Json{{"deepLink", "velkin://open?id=01A&kind=note"}, {"id", "01A"}, {"kind", "note"},
                         {"queued", true}}));
  EXPECT_EQ(read(".velkin/workspace-open.json"), R"({"id":"01A","kind":"note"})");
  // The launcher is started without waiting: give it a moment.
  std::filesystem::path log = home_ / "gio.log";
  for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(testing_support::read_file(log), "open\nvelkin://open?id=01A&kind=note\n");

  EXPECT_EQ(error({"open"}), "open needs an item id");
  EXPECT_EQ(error({"open", "01A", "--kind", "image"}), "kind must be note, board, or file");
  EXPECT_EQ(error({"open", "missing"}), "item is unavailable to connected agents");
}

}  // namespace
