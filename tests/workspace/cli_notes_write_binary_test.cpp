// notes create|update|patch|move, rename and folders create --disk through the
// velkin executable against fixture vaults: the agent rules, the revision
// guards, and that a refused write leaves every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/json.h"
#include "base/strict_json.h"
#include "store/revision.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::ChildResult;

constexpr std::string_view kPrivateKey =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n-----END RSA PRIVATE KEY-----\n";

class CliNotesWrite : public ::testing::Test {
 protected:
  CliNotesWrite() { fs::create_directories(vault_); }

  ChildResult run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> env{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string()};
    if (!use_registry_) env.push_back("VELKIN_CORPUS_ROOT=" + vault_.string());
    return testing_support::run_child(VELKIN_BIN, args, env, input);
  }
  Json ok(const std::vector<std::string>& args, const std::string& input = {}) {
    ChildResult result = run(args, input);
    EXPECT_EQ(result.exit_status, 0) << testing::PrintToString(args) << " " << result.err;
    EXPECT_EQ(result.err, "");
    auto parsed = base::parse_strict(result.out);
    return parsed ? *parsed : Json();
  }
  std::string error(const std::vector<std::string>& args, const std::string& input = {}) {
    ChildResult result = run(args, input);
    EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(args);
    EXPECT_EQ(result.out, "") << testing::PrintToString(args);
    auto parsed = base::parse_strict(result.err);
    if (!parsed || !parsed->contains("error")) return "(unparsed) " + result.err;
    EXPECT_EQ(result.err, (Json{{"error", (*parsed)["error"]}, {"ok", false}}).dump() + "\n");
    return (*parsed)["error"];
  }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((vault_ / rel).parent_path());
    testing_support::write_file(vault_ / rel, text);
  }
  std::string read(const std::string& rel) { return testing_support::read_file(vault_ / rel); }
  // Every regular file below the vault outside .velkin, with its bytes.
  std::set<std::pair<std::string, std::string>> snapshot() {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(vault_)) {
      std::string rel = fs::relative(entry.path(), vault_).generic_string();
      if (rel.starts_with(".velkin") || !entry.is_regular_file()) continue;
      out.emplace(rel, read(rel));
    }
    return out;
  }
  // The body below the note's front matter block and the line break that
  // separates them.
  std::string body_of(const std::string& rel) {
    std::string text = read(rel);
    std::size_t end = text.find("\n---\n\n", 4);
    return end == std::string::npos ? text : text.substr(end + 6);
  }

  testing_support::TempDir home_;
  fs::path vault_ = home_ / "Vault";
  bool use_registry_ = false;  // the roots come from the registry file
};

TEST_F(CliNotesWrite, CreateRefusesBadTitlesBodiesAndSecretsWritingNothing) {
  write("Inbox/keep.md", "# Keep\n");
  auto before = snapshot();
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {{"notes", "create"}, "--title is required"},
      {{"notes", "create", "--title", "   "}, "a note needs a title"},
      {{"notes", "create", "--title", "a\nb"}, "a note title must be one line"},
      {{"notes", "create", "--title", "a\tb"}, "a note title must not contain control characters"},
      {{"notes", "create", "--title", "# Plan"}, "pass the title text without Markdown heading markers"},
      {{"notes", "create", "--title", "Plan", "--body", "---\nid: x\n---\nText"},
       "note bodies are editor Markdown without YAML frontmatter; Velkin preserves managed frontmatter"},
      {{"notes", "create", "--title", "Plan", "--body", "\n   \n  ---  \nText"},
       "note bodies are editor Markdown without YAML frontmatter; Velkin preserves managed frontmatter"},
      {{"notes", "create", "--title", "Plan", "--body", "# plan\nsteps"},
       "body H1 plan conflicts with title Plan; use one matching H1 or omit it"},
      {{"notes", "create", "--title", "Keys", "--body", std::string(kPrivateKey)},
       "the new note looks sensitive \u2014 a remote agent may not create or retain it"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.args), c.sentence) << testing::PrintToString(c.args);
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(fs::exists(vault_ / ".velkin/main.json"));
}

TEST_F(CliNotesWrite, CreateComposesTheHeadingAndPlacesTheNoteInMain) {
  Json plan = ok({"notes", "create", "--title", "  Plan ", "--body", "# Plan\nsteps\n\n"});
  const std::string id = plan["note"]["id"];
  EXPECT_EQ(plan["note"]["folderId"], "Inbox");
  EXPECT_EQ(plan["note"]["body"], "# Plan\nsteps\n");
  EXPECT_EQ(body_of("Inbox/plan.md"), "# Plan\nsteps\n");
  EXPECT_EQ(plan["revision"], store::revision_of(read("Inbox/plan.md")));
  EXPECT_EQ(plan["deepLink"], "velkin://open?id=" + id + "&kind=note");

  EXPECT_EQ(ok({"notes", "create", "--title", "Empty"})["note"]["body"], "# Empty\n");
  EXPECT_EQ(ok({"notes", "create", "--title", "Rule", "--body", "----\nSome text"})["note"]["body"],
            "# Rule\n\n----\nSome text\n");
  EXPECT_EQ(ok({"notes", "create", "--title", "Piped", "--stdin"}, "from stdin")["note"]["body"],
            "# Piped\n\nfrom stdin\n");
  write("../body.txt", "from a file");
  EXPECT_EQ(ok({"notes", "create", "--title", "Filed", "--body-file", (home_ / "body.txt").string()})["note"]["body"],
            "# Filed\n\nfrom a file\n");
  EXPECT_EQ(error({"notes", "create", "--title", "X", "--body-file", "/nonexistent/b.txt"})
                .rfind("read /nonexistent/b.txt: ", 0),
            0u);

  // Main now references each new note once, at the top level.
  auto main = base::parse_strict(read(".velkin/main.json"));
  ASSERT_TRUE(main);
  ASSERT_EQ((*main)["tree"].size(), 5u);
  EXPECT_EQ((*main)["tree"][0], (Json{{"note", id}}));

  // A failing view assignment leaves the created note in place.
  EXPECT_EQ(error({"notes", "create", "--title", "Viewed", "--view", "nope"}), "view not found: nope");
  EXPECT_TRUE(fs::exists(vault_ / "Inbox/viewed.md"));
}

TEST_F(CliNotesWrite, UpdateAndPatchHonourTheRevision) {
  Json created = ok({"notes", "create", "--title", "Plan", "--body", "alpha beta alpha"});
  const std::string id = created["note"]["id"];
  const std::string first = created["revision"];

  Json updated = ok({"notes", "update", id, "--revision", first, "--body", "# Plan\n\none two"});
  EXPECT_EQ(updated["note"]["body"], "# Plan\n\none two");
  const std::string second = updated["revision"];
  EXPECT_NE(second, first);
  const std::string text = read("Inbox/plan.md");

  EXPECT_EQ(error({"notes", "update", id, "--revision", first, "--body", "lost"}),
            "revision conflict: expected " + first + ", found " + second + "; the file changed after it was opened");
  EXPECT_EQ(error({"notes", "patch", id, "--revision", first, "--old", "one", "--new", "1"}),
            "revision conflict: expected " + first + ", found " + second + "; read the item again before editing");
  EXPECT_EQ(error({"notes", "update", id, "--revision", " ", "--body", "x"}),
            "expectedRevision is required; read the item immediately before editing it");
  EXPECT_EQ(error({"notes", "update", id, "--revision", second, "--body", "---\nid: x\n---\n"}),
            "note bodies are editor Markdown without YAML frontmatter; Velkin preserves managed frontmatter");
  EXPECT_EQ(error({"notes", "update", id, "--body", "x"}), "--revision is required");
  EXPECT_EQ(error({"notes", "patch", id, "--revision", second, "--old", "o", "--new", "0"}),
            "oldText must match exactly once; found 2 matches");
  EXPECT_EQ(error({"notes", "patch", id, "--revision", second, "--old", "zebra", "--new", "0"}),
            "oldText must match exactly once; found 0 matches");
  EXPECT_EQ(error({"notes", "patch", id, "--revision", second, "--old", "", "--new", "0"}),
            "oldText must not be empty");
  EXPECT_EQ(error({"notes", "patch", id, "--revision", second, "--new", "0"}), "--old is required");
  EXPECT_EQ(read("Inbox/plan.md"), text);

  Json patched = ok({"notes", "patch", id, "--revision", second, "--old", " two", "--new", ""});
  EXPECT_EQ(patched["note"]["body"], "# Plan\n\none");
  EXPECT_EQ(patched["revision"], store::revision_of(read("Inbox/plan.md")));
}

TEST_F(CliNotesWrite, LockedSecureAndOutsideNotesAreRefused) {
  const std::string locked = "---\nid: 01LOCK\nlocked: true\n---\n# Locked\n\nbody\n";
  write("Inbox/locked.md", locked);
  write("Inbox/secure.md", "---\nid: 01SEC\nsecure: true\n---\n# Secure\n");
  const std::string revision = store::revision_of(locked);
  EXPECT_EQ(error({"notes", "update", "01LOCK", "--revision", revision, "--body", "x"}),
            "note is locked \u2014 an external agent may not edit it");
  EXPECT_EQ(error({"notes", "patch", "01LOCK", "--revision", revision, "--old", "body", "--new", "x"}),
            "note is locked \u2014 an external agent may not edit it");
  EXPECT_EQ(error({"notes", "move", "01LOCK", "--folder", "Projects"}),
            "note is locked \u2014 an external agent may not move it");
  EXPECT_EQ(error({"rename", "01LOCK", "Other"}), "note is locked \u2014 an external agent may not edit it");
  EXPECT_EQ(error({"notes", "update", "01SEC", "--revision", "x", "--body", "x"}),
            "This note is secure and can never be sent to a remote model.");
  EXPECT_EQ(error({"notes", "move", "01SEC", "--folder", "Projects"}),
            "This note is secure and can never be sent to a remote model.");
  EXPECT_EQ(read("Inbox/locked.md"), locked);
  EXPECT_TRUE(fs::exists(vault_ / "Inbox/secure.md"));
}

TEST_F(CliNotesWrite, LockedLibraryNoteInAVaultMeetsTheLibraryGuard) {
  write("tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
  const std::string locked = "---\nid: 01LOCK\nlocked: true\n---\n# Locked\n";
  write("wiki/_inbox/locked.md", locked);
  EXPECT_EQ(error({"notes", "update", "01LOCK", "--revision", store::revision_of(locked), "--body", "x"}),
            "note is locked \u2014 the filer must not touch it");
  EXPECT_EQ(read("wiki/_inbox/locked.md"), locked);

  // Agents create in the vault's intake folder.
  Json created = ok({"notes", "create", "--title", "Fresh"});
  EXPECT_EQ(created["note"]["diskFolderId"], "wiki/_inbox");
  EXPECT_TRUE(fs::exists(vault_ / "wiki/_inbox/fresh.md"));
}

TEST_F(CliNotesWrite, MoveAcrossFoldersAndRefuseEscapes) {
  write("Inbox/plan.md", "---\nid: 01PLAN\n---\n# Plan\n");
  Json moved = ok({"notes", "move", "01PLAN", "--folder", "Projects"});
  EXPECT_EQ(moved["id"], "01PLAN");
  EXPECT_EQ(moved["diskFolderId"], "Projects");
  EXPECT_TRUE(fs::exists(vault_ / "Projects/plan.md"));
  EXPECT_FALSE(fs::exists(vault_ / "Inbox/plan.md"));

  EXPECT_EQ(error({"notes", "move", "01PLAN"}), "--folder is required");
  EXPECT_EQ(error({"notes", "move"}), "notes move needs an id");
  const std::vector<std::string> escapes{"../Outside", "Projects/../../Outside", (home_ / "Outside").string()};
  for (const std::string& folder : escapes) {
    std::string refusal = error({"notes", "move", "01PLAN", "--folder", folder});
    EXPECT_FALSE(refusal.empty()) << folder;
  }
  EXPECT_TRUE(fs::exists(vault_ / "Projects/plan.md"));
  EXPECT_FALSE(fs::exists(home_ / "Outside"));
  EXPECT_EQ(error({"notes", "move", "Inbox/../../x.md", "--folder", "Projects"}).rfind("note not found", 0), 0u);
}

TEST_F(CliNotesWrite, RenameFindsTheNoteAndRewritesItsTitleLine) {
  write("Inbox/plain.md", "---\nid: 01PLAIN\n---\n\n\nfirst words\nmore\n");
  write("Inbox/indented.md", "---\nid: 01IND\naliases: [Old Name]\n---\n  # Indented\r\nbody\r\n");
  write("Inbox/twin-a.md", "---\nid: 01TA\n---\n# Twin\n");
  write("Projects/twin-b.md", "---\nid: 01TB\n---\n# Twin\n");

  Json renamed = ok({"rename", "01PLAIN", "Fresh start"});
  EXPECT_EQ(renamed["note"]["body"], "\n# Fresh start\nmore\n");
  EXPECT_EQ(renamed["note"]["id"], "01PLAIN");

  // "#tag" and "## Sub" are no title lines.
  write("Inbox/tags.md", "---\nid: 01TAGS\n---\n#tag line\n## Sub\n# Real\n");
  EXPECT_EQ(ok({"rename", "01TAGS", "New"})["note"]["body"], "#tag line\n## Sub\n# New\n");

  Json indented = ok({"rename", "old name.md", "Better"});
  EXPECT_EQ(indented["note"]["id"], "01IND");
  EXPECT_EQ(indented["note"]["body"], "  # Better\r\nbody\r\n");

  // The title it already has: nothing written, same revision.
  Json same = ok({"rename", "Better", "Better"});
  EXPECT_EQ(same["revision"], indented["revision"]);

  EXPECT_EQ(error({"rename", "twin", "Other"}), "note selector is ambiguous: twin; pass the note id instead");
  EXPECT_EQ(error({"rename", " nobody ", "Other"}),
            "note not found: nobody; pass an exact title, filename, alias, or note id");
  EXPECT_EQ(error({"rename", "01TA", "# Twin"}), "pass the title text without Markdown heading markers");
  EXPECT_EQ(error({"rename"}), "rename needs the current note title or id");
  EXPECT_EQ(error({"rename", "01TA"}), "rename needs the new note title");
}

TEST_F(CliNotesWrite, DiskFoldersAreCreatedUnderThePolicy) {
  EXPECT_EQ(ok({"folders", "create", "--disk", "--name", "2026", "--parent", "Projects"}),
            (Json{{"id", "Projects/2026"}, {"name", "2026"}, {"parentId", "Projects"}}));
  EXPECT_TRUE(fs::is_directory(vault_ / "Projects/2026"));
  EXPECT_EQ(ok({"folders", "create", "--disk", "--name", "Top"}),
            (Json{{"id", "Top"}, {"name", "Top"}, {"parentId", nullptr}}));
  EXPECT_EQ(error({"folders", "create", "--disk"}), "--name is required");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"folders", "create", "--disk", "--name", ".."},
           {"folders", "create", "--disk", "--name", "x", "--parent", "../Outside"}}) {
    EXPECT_FALSE(error(args).empty());
  }
  EXPECT_FALSE(fs::exists(home_ / "Outside"));
  EXPECT_FALSE(fs::exists(vault_ / ".velkin/main.json"));  // Main untouched
}

TEST_F(CliNotesWrite, ConnectedRootsAnswerWireIdsAndKeepOutOfMain) {
  fs::create_directories(home_ / "Work");
  write("../config/com.velkin.app/corpus.json", R"({"version":1,"corpus":{"absPath":")" + vault_.string() +
                                                    R"("},"folders":[{"id":"work","label":"Work","absPath":")" +
                                                    (home_ / "Work").string() + R"("}]})");
  use_registry_ = true;

  Json created = ok({"notes", "create", "--title", "Remote", "--root", "work"});
  const std::string id = created["note"]["id"];
  EXPECT_TRUE(id.starts_with("work:")) << id;
  EXPECT_FALSE(created.contains("deepLink"));
  EXPECT_TRUE(fs::exists(home_ / "Work/Inbox/remote.md"));
  EXPECT_FALSE(fs::exists(vault_ / ".velkin/main.json"));

  Json updated = ok({"notes", "update", id, "--revision", created["revision"], "--body", "# Remote\n\nchanged"});
  EXPECT_EQ(updated["note"]["id"], id);
  EXPECT_EQ(updated["note"]["body"], "# Remote\n\nchanged");
  EXPECT_EQ(ok({"notes", "move", id, "--folder", "Done"})["diskFolderId"], "work:Done");
  EXPECT_EQ(ok({"folders", "create", "--disk", "--name", "Later", "--root", "work"}),
            (Json{{"id", "work:Later"}, {"name", "Later"}, {"parentId", nullptr}}));
  EXPECT_TRUE(fs::is_directory(home_ / "Work/Later"));
}

}  // namespace
