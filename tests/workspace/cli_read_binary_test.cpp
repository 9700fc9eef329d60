// The read verbs through the velkin executable against fixture vaults: what an
// agent sees of a vault (and what it never sees), wire ids of a connected
// root, the error object's bytes and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;

constexpr std::string_view kPlanNote =
    "---\n"
    "id: 01PLAN0000000000000000000A\n"
    "created: 2024-05-01T10:00:00Z\n"
    "updated: 2099-01-01T00:00:00Z\n"
    "pinned: false\n"
    "---\n"
    "\n"
    "# Plan\n"
    "\n"
    "- [ ] buy milk\n"
    "Some [[link]] text.\n";

constexpr std::string_view kReadPrivateKey =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n-----END RSA PRIVATE KEY-----\n";

std::string error_line(const std::string& sentence) {
  return base::Json{{"error", sentence}, {"ok", false}}.dump() + "\n";
}

std::vector<std::string> ids_of(const base::Json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["id"].get<std::string>());
  return out;
}

class CliRead : public ::testing::Test {
 protected:
  CliRead() {
    vault_ = home_ / "Vault";
    corpus_root_ = vault_;
    home_.write("Vault/Inbox/plan.md", kPlanNote);
    home_.write("Vault/Inbox/vault codes.md",
                "---\nid: 01SECURE00000000000000000A\nsecure: true\n---\n# Vault codes\n\nhidden milk words\n");
    home_.write("Vault/Inbox/keys.md", std::string("# Keys\n\nmilk and a key\n") + std::string(kReadPrivateKey));
    home_.write("Vault/Board/sketch.excalidraw", R"({"type":"excalidraw","version":2,"elements":[]})");
    home_.write("Vault/Board/secret.excalidraw",
                R"({"type":"excalidraw","elements":[{"text":")" + std::string("-----BEGIN RSA PRIVATE KEY-----") +
                    R"("}]})");
    // Outside the vault, reachable only through links inside it.
    home_.write("Outside/loot.md", "# Loot\n\nmilk from outside\n");
    home_.write("Outside/dir/more.md", "# More\n\nmilk from outside\n");
    fs::create_symlink(home_ / "Outside/loot.md", vault_ / "Inbox/link.md");
    fs::create_symlink(home_ / "Outside/dir", vault_ / "Inbox/linked");
  }

  // VELKIN_CORPUS_ROOT names `corpus_root_`; empty leaves it unset, so the
  // registry in the configuration folder decides.
  ChildResult run(const std::vector<std::string>& args) {
    std::vector<std::string> env{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string()};
    if (!corpus_root_.empty()) env.push_back("VELKIN_CORPUS_ROOT=" + corpus_root_.string());
    return testing_support::run_child(VELKIN_BIN, args, env);
  }
  base::Json ok_json(const std::vector<std::string>& args) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, 0) << testing::PrintToString(args) << " " << result.err;
    EXPECT_EQ(result.err, "");
    return result.exit_status == 0 ? base::Json::parse(result.out) : base::Json();
  }
  void expect_error(const std::vector<std::string>& args, const std::string& sentence) {
    ChildResult result = run(args);
    EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(args);
    EXPECT_EQ(result.out, "") << testing::PrintToString(args);
    EXPECT_EQ(result.err, error_line(sentence)) << testing::PrintToString(args);
  }

  testing_support::TempDir home_;
  fs::path vault_;
  fs::path corpus_root_;
};

TEST_F(CliRead, ReadPrintsTheNoteDocument) {
  ChildResult result = run({"notes", "read", "01PLAN0000000000000000000A"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "{\n"
            "  \"deepLink\": \"velkin://open?id=01PLAN0000000000000000000A&kind=note\",\n"
            "  \"document\": {\n"
            "    \"contentType\": \"text/markdown\",\n"
            "    \"managedFrontmatter\": \"preserved by Velkin; omitted from editor body\",\n"
            "    \"metrics\": {\n"
            "      \"characters\": 43,\n"
            "      \"estimatedReadingMinutes\": 1,\n"
            "      \"fencedCodeBlocks\": 0,\n"
            "      \"headings\": 1,\n"
            "      \"lines\": 5,\n"
            "      \"links\": 1,\n"
            "      \"openTasks\": 1,\n"
            "      \"tasks\": 1,\n"
            "      \"wikilinks\": 1,\n"
            "      \"words\": 10\n"
            "    },\n"
            "    \"titleRule\": \"first non-empty Markdown line\"\n"
            "  },\n"
            "  \"note\": {\n"
            "    \"body\": \"# Plan\\n\\n- [ ] buy milk\\nSome [[link]] text.\\n\",\n"
            "    \"createdAt\": 1714557600000,\n"
            "    \"diskFolderId\": \"Inbox\",\n"
            "    \"folderId\": \"Inbox\",\n"
            "    \"id\": \"01PLAN0000000000000000000A\",\n"
            "    \"origin\": null,\n"
            "    \"pinned\": false,\n"
            "    \"revision\": \"fnv1a64:054b34d40a2ec7fb\",\n"
            "    \"updatedAt\": 4070908800000\n"
            "  },\n"
            "  \"revision\": \"fnv1a64:054b34d40a2ec7fb\"\n"
            "}\n");
  // By path the same note comes back under its own id.
  EXPECT_EQ(run({"notes", "read", "Inbox/plan.md"}).out, result.out);
}

TEST_F(CliRead, SecureAndSecretShapedItemsStayHidden) {
  base::Json listing = ok_json({"notes", "list"});
  EXPECT_EQ(ids_of(listing["notes"]),
            (std::vector<std::string>{"01PLAN0000000000000000000A", "Board/sketch.excalidraw"}));
  EXPECT_EQ(listing["notes"][1]["kind"], "board");
  EXPECT_EQ(ids_of(ok_json({"boards", "list"})), std::vector<std::string>{"Board/sketch.excalidraw"});

  // "milk" is in every note; only the plain one is found.
  base::Json hits = ok_json({"notes", "search", "milk"});
  EXPECT_EQ(ids_of(hits), std::vector<std::string>{"01PLAN0000000000000000000A"});
  EXPECT_EQ(ok_json({"notes", "search", "hidden"}), base::Json::array());

  const std::string secure = "This note is secure and can never be sent to a remote model.";
  expect_error({"notes", "read", "01SECURE00000000000000000A"}, secure);
  expect_error({"notes", "read", "Inbox/vault codes.md"}, secure);
  expect_error({"notes", "read", "Inbox/keys.md"}, secure);
}

TEST_F(CliRead, LinksAndParentPathsLeadNowhere) {
  base::Json listing = ok_json({"notes", "list"});
  for (const auto& note : listing["notes"]) EXPECT_NE(note["title"], "Loot");
  for (const auto& folder : listing["folders"]) EXPECT_NE(folder["id"], "Inbox/linked");
  EXPECT_EQ(ok_json({"notes", "search", "outside"}), base::Json::array());

  expect_error({"notes", "read", "Inbox/link.md"}, "note not found: Inbox/link.md");
  expect_error({"notes", "read", "Inbox/linked/more.md"}, "note not found: Inbox/linked/more.md");
  expect_error({"notes", "read", "../Outside/loot.md"}, "note not found: ../Outside/loot.md");
  expect_error({"notes", "read", "Inbox/../../Outside/loot.md"}, "note not found: Inbox/../../Outside/loot.md");
}

TEST_F(CliRead, FoldersListAndLimits) {
  base::Json folders = ok_json({"folders", "list"});
  EXPECT_EQ(ids_of(folders), (std::vector<std::string>{"Archive", "Board", "Inbox", "Secure notes", "Storage",
                                                        "Trash", "Vault"}));
  EXPECT_EQ(folders[0], (base::Json{{"id", "Archive"}, {"name", "Archive"}, {"parentId", nullptr}}));

  base::Json none = ok_json({"notes", "list", "--limit", "0"});
  EXPECT_EQ(none["notes"], base::Json::array());
  EXPECT_EQ(none["folders"], folders);
  EXPECT_EQ(ok_json({"notes", "list", "--limit", "+1"})["notes"].size(), 1u);
  EXPECT_EQ(ok_json({"notes", "list", "--limit", "18446744073709551615"})["notes"].size(), 2u);
  for (const char* bad : {"5x", "-1", "", "+", "18446744073709551616"}) {
    expect_error({"notes", "list", "--limit", bad}, "--limit must be an integer");
  }
  // The limit bounds the listing the boards come from.
  EXPECT_EQ(ok_json({"boards", "list", "--limit", "1"}), base::Json::array());
  EXPECT_EQ(ok_json({"notes", "search", "milk", "--limit", "0"}), base::Json::array());
  // Four times this limit does not fit the index's 32-bit count; it must not wrap to nothing.
  EXPECT_EQ(ok_json({"notes", "search", "milk", "--limit", "4294967296"}).size(), 1u);
}

TEST_F(CliRead, SearchKeepsTheIndexCurrent) {
  base::Json first = ok_json({"notes", "search", "milk"});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["rank"], 2);
  EXPECT_EQ(first[0]["kind"], "note");
  EXPECT_EQ(first[0]["title"], "Plan");
  EXPECT_TRUE(fs::is_directory(vault_ / ".velkin/search"));

  home_.write("Vault/Inbox/later.md", "# Later\n\nmore milk arrives\n");
  EXPECT_EQ(ok_json({"notes", "search", "arrives"}).size(), 1u);
  EXPECT_EQ(ok_json({"notes", "search", "milk"}).size(), 2u);
  // Punctuation only: no index, the scan answers.
  EXPECT_EQ(ok_json({"notes", "search", "!!"}), base::Json::array());
}

TEST_F(CliRead, ConnectedRootUsesWireIds) {
  fs::path work = home_ / "Work";
  home_.write("Work/wiki/x/a.md", "---\nid: 01ABC\n---\n# Alpha\n\nwork text\n");
  home_.write("Work/top.md", "---\nid: 01TOP\n---\n# Top\n\nwork text too\n");
  home_.write("config/com.velkin.app/corpus.json",
              R"({"version":1,"corpus":{"absPath":")" + vault_.string() +
                  R"("},"folders":[{"id":"work","label":"Work","absPath":")" + work.string() +
                  R"("},{"id":"gone","label":"Gone","absPath":")" + (home_ / "nowhere").string() + R"("}]})");
  corpus_root_.clear();

  base::Json listing = ok_json({"notes", "list", "--root", "work"});
  ASSERT_EQ(listing["notes"].size(), 2u);
  for (const auto& note : listing["notes"]) {
    if (note["title"] == "Alpha") {
      EXPECT_EQ(note["id"], "work:01ABC");
      EXPECT_EQ(note["folderId"], "work:wiki/x");
      EXPECT_EQ(note["diskFolderId"], "work:wiki/x");
    } else {
      EXPECT_EQ(note["id"], "work:01TOP");
      EXPECT_EQ(note["folderId"], "");
      EXPECT_EQ(note["diskFolderId"], "");
    }
  }
  bool nested = false;
  for (const auto& folder : listing["folders"]) {
    EXPECT_TRUE(folder["id"].get<std::string>().starts_with("work:"));
    if (folder["id"] == "work:wiki/x") nested = folder["parentId"] == "work:wiki";
  }
  EXPECT_TRUE(nested);

  base::Json read = ok_json({"notes", "read", "work:01ABC"});
  EXPECT_FALSE(read.contains("deepLink"));
  EXPECT_EQ(read["note"]["id"], "work:01ABC");
  EXPECT_EQ(read["note"]["folderId"], "work:wiki/x");
  EXPECT_EQ(ok_json({"notes", "read", "01ABC", "--root", "work"}), read);
  EXPECT_EQ(ok_json({"notes", "read", "work:01ABC", "--root", "work"}), read);
  EXPECT_EQ(ids_of(ok_json({"notes", "search", "alpha", "--root", "work"})),
            std::vector<std::string>{"work:01ABC"});

  // The default root still answers bare ids, and refuses another root's.
  EXPECT_EQ(ok_json({"notes", "read", "01PLAN0000000000000000000A"})["note"]["id"],
            "01PLAN0000000000000000000A");
  expect_error({"notes", "read", "work:01ABC", "--root", "default"}, "work:01ABC belongs to root work, not default");
  expect_error({"notes", "list", "--root", "nope"}, "unknown Velkin root: nope");
  expect_error({"notes", "list", "--root", "gone"}, "Velkin root is unavailable: " + (home_ / "nowhere").string());
}

TEST_F(CliRead, ContractVaultKeepsToItsZonesAndKeywords) {
  fs::path vault = home_ / "Contract";
  home_.write("Contract/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
  home_.write("Contract/.velkin/settings.json", R"({"librarianRules":{"secureKeywords":["bank pin"]}})");
  home_.write("Contract/wiki/_inbox/ok.md", "# Shopping\n\nmilk\n");
  home_.write("Contract/wiki/Bank PIN.md", "# Bank PIN\n\nmilk\n");
  home_.write("Contract/projects/other.md", "# Other\n\nmilk\n");
  corpus_root_ = vault;

  base::Json listing = ok_json({"notes", "list"});
  ASSERT_EQ(listing["notes"].size(), 1u);
  EXPECT_EQ(listing["notes"][0]["title"], "Shopping");
  base::Json hits = ok_json({"notes", "search", "milk"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["title"], "Shopping");
  expect_error({"notes", "read", "wiki/Bank PIN.md"}, "This note is secure and can never be sent to a remote model.");
  expect_error({"notes", "read", "projects/other.md"}, "not available to AI: projects/other.md");
}

TEST_F(CliRead, IntegrationsAnswerTheDevelopmentBuildSentence) {
#ifdef VELKIN_DEVELOPMENT_BUILD
  GTEST_SKIP() << "a development build runs the integrations";
#endif
  const std::string gate = "MCP and agent integrations are available only in development builds";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"mcp"}, {"mcp", "config"}, {"mcp", "--http", "127.0.0.1:43110", "--token", "t"}, {"agent"},
           {"agent", "config"}, {"agent", "doctor", "--root", "x"}, {"agent", "bogus"}}) {
    expect_error(args, gate);
  }
}

}  // namespace
