// The editor's whole-note commands by name: reading, revision-guarded
// writing, creating and the raw metadata block, across roots.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "store/revision.h"
#include "base/json.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

class VaultNoteCommandsTest : public VaultCommandsTest {
 protected:
  VaultNoteCommandsTest() {
    add_root("default", "home");
    add_root("work", "work");
  }
  std::string revision(std::string_view rel) { return store::revision_of(testing_support::read_file(tmp_ / rel)); }
};

TEST_F(VaultNoteCommandsTest, ArgumentsAreReadInTableOrderWithTheShellsSentences) {
  EXPECT_EQ(call("corpus_read"), failure("invalid args `id` for command `corpus_read`: command corpus_read missing "
                                         "required key id"));
  EXPECT_EQ(call("corpus_read", R"({"id":null})"),
            failure("invalid args `id` for command `corpus_read`: invalid type: null, expected a string"));
  EXPECT_EQ(call("corpus_write", R"({"id":"N","body":"x"})"),
            failure("invalid args `expectedRevision` for command `corpus_write`: command corpus_write missing required "
                    "key expectedRevision"));
  EXPECT_EQ(call("corpus_write", R"({"id":"N","body":"x","expectedRevision":"r","expectedBody":7})"),
            failure("invalid args `expectedBody` for command `corpus_write`: invalid type: integer `7`, expected a "
                    "string"));
  EXPECT_EQ(call("corpus_create", R"({"folderId":"","body":"x","secure":"yes"})"),
            failure("invalid args `secure` for command `corpus_create`: invalid type: string \"yes\", expected a "
                    "boolean"));
  // The first bad argument wins: `id` comes before `body`.
  EXPECT_EQ(call("corpus_write", R"({"id":1})"),
            failure("invalid args `id` for command `corpus_write`: invalid type: integer `1`, expected a string"));
  EXPECT_EQ(dispatcher_.dispatch_and_wait("corpus_raw_frontmatter", commands::Args::bytes()),
            failure("invalid args `id` for command `corpus_raw_frontmatter`: command corpus_raw_frontmatter expected "
                    "a value for key id but the IPC call used a bytes payload"));
}

TEST_F(VaultNoteCommandsTest, WithoutTheRegistryOrWithItPoisoned) {
  commands::RecordingHost bare(tmp_ / "config");
  commands::Dispatcher without(bare, table_);
  EXPECT_EQ(without.dispatch_and_wait("corpus_read", commands::Args(Json::parse(R"({"id":"N"})"))),
            failure("state not managed for field `state` on command `corpus_read`"));

  poison();
  for (std::string_view name : {"corpus_read", "corpus_raw_frontmatter"}) {
    EXPECT_EQ(call(name, R"({"id":"N"})"), failure("corpus lock poisoned")) << name;
  }
  EXPECT_EQ(call("corpus_write", R"({"id":"N","body":"b","expectedRevision":"r"})"), failure("corpus lock poisoned"));
  EXPECT_EQ(call("corpus_create", R"({"folderId":"","body":"b"})"), failure("corpus lock poisoned"));
}

TEST_F(VaultNoteCommandsTest, ReadGivesBodyRevisionTimesAndWireIds) {
  write("home/Projects/plan.md",
        "---\nid: N1\ncreated: 2024-01-02T03:04:05Z\nupdated: 2024-02-03T04:05:06.500Z\npinned: true\norigin: wiki\n"
        "---\n\n# Plan\nsteps\n");
  EXPECT_EQ(text("corpus_read", R"({"id":"N1"})"),
            fmt::format(R"({{"id":"N1","folderId":"Projects","diskFolderId":"Projects","body":"# Plan\nsteps\n",)"
                        R"("revision":"{}","createdAt":1704164645000,"updatedAt":1706933106500,"pinned":true,)"
                        R"("origin":null}})",
                        revision("home/Projects/plan.md")));

  // Without stamps the update time is the file's modification time (the
  // creation time is the file's own); origin is given inside Trash only.
  fs::path trashed = write("work/Trash/old.md", "---\nid: W1\norigin: Projects\n---\nold");
  const auto mtime = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(trashed, mtime);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                      .count();
  Json read = call("corpus_read", R"({"id":"work:W1"})").value();
  EXPECT_EQ(read["id"], "work:W1");
  EXPECT_EQ(read["folderId"], "work:Trash");
  EXPECT_EQ(read["diskFolderId"], "work:Trash");
  EXPECT_EQ(read["body"], "old");
  EXPECT_EQ(read["updatedAt"], ms);
  EXPECT_EQ(read["origin"], "Projects");

  // A path is not a note id; a note of another root is not found by its bare id.
  EXPECT_EQ(call("corpus_read", R"({"id":"Projects/plan.md"})"), failure("note not found: Projects/plan.md"));
  EXPECT_EQ(call("corpus_read", R"({"id":"W1"})"), failure("note not found: W1"));
  // An unregistered root prefix is read as a default-root item, whole.
  EXPECT_EQ(call("corpus_read", R"({"id":"gone:N1"})"), failure("note not found: gone:N1"));
}

TEST_F(VaultNoteCommandsTest, WriteIsGuardedByTheRevisionOrTheBodyItStartedFrom) {
  write("work/n.md", "---\nid: W2\n---\nfirst");
  const std::string before = revision("work/n.md");
  const Json args = {{"id", "work:W2"}, {"body", "# Second\nmore"}, {"expectedRevision", before}};

  Json written = call_json("corpus_write", args).value();
  EXPECT_EQ(written["id"], "work:W2");
  EXPECT_EQ(written["title"], "Second");
  EXPECT_EQ(written["folderId"], "work:");
  EXPECT_EQ(written["kind"], "note");
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "snippet", "bodyEmpty", "aliases", "folderId", "diskFolderId",
                                            "createdAt", "updatedAt", "pinned", "origin", "kind", "revision"}));
  // The file may have been renamed after its title; the reply's revision is the saved file's.
  Json reread = call("corpus_read", R"({"id":"work:W2"})").value();
  EXPECT_EQ(reread["body"], "# Second\nmore");
  EXPECT_EQ(written["revision"], reread["revision"]);

  // The revision it started from is now stale.
  const std::string now = reread["revision"];
  EXPECT_EQ(call_json("corpus_write", args),
            failure(fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", before,
                                now)));
  Json blank = args;
  blank["expectedRevision"] = "";
  EXPECT_EQ(call_json("corpus_write", blank),
            failure("expectedRevision is required; read the item immediately before editing it"));
  blank["expectedBody"] = "something else";
  EXPECT_EQ(call_json("corpus_write", blank),
            failure("expectedRevision is required; read the item immediately before editing it"));
  EXPECT_EQ(call("corpus_read", R"({"id":"work:W2"})").value()["revision"], now);  // nothing was written

  // A stale or blank revision passes when the editor started from the current body.
  Json rebased = args;
  rebased["body"] = "# Second\nmore\nthird";
  rebased["expectedBody"] = "# Second\nmore";
  ASSERT_TRUE(call_json("corpus_write", rebased));
  rebased["expectedRevision"] = "";
  rebased["body"] = "# Second\nfourth";
  rebased["expectedBody"] = "# Second\nmore\nthird";
  ASSERT_TRUE(call_json("corpus_write", rebased));
  EXPECT_EQ(call("corpus_read", R"({"id":"work:W2"})").value()["body"], "# Second\nfourth");

  EXPECT_EQ(call_json("corpus_write", Json{{"id", "work:nope"}, {"body", "x"}, {"expectedRevision", now}}),
            failure("note not found: nope"));
}

TEST_F(VaultNoteCommandsTest, WriteIntoAReadOnlyLinkedVaultIsRefused) {
  store::CorpusStore& linked = add_root("ro", "ro", false, true);
  write("ro/r.md", "---\nid: R1\n---\nbody");
  ASSERT_TRUE(linked.list());
  EXPECT_EQ(call_json("corpus_write", Json{{"id", "ro:R1"}, {"body", "x"}, {"expectedRevision", revision("ro/r.md")}}),
            failure(std::string(store::kReadOnlyRefusal)));
  EXPECT_EQ(testing_support::read_file(tmp_ / "ro/r.md"), "---\nid: R1\n---\nbody");
  EXPECT_EQ(call("corpus_create", R"({"folderId":"ro:","body":"x"})"), failure(std::string(store::kReadOnlyRefusal)));
}

TEST_F(VaultNoteCommandsTest, CreateMakesANoteInTheNamedRootAndFolder) {
  Json made = call("corpus_create", R"({"folderId":"Projects","body":"# Fresh idea\ntext","secure":null})").value();
  std::vector<std::string> keys;
  for (const auto& item : made.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "snippet", "bodyEmpty", "aliases", "folderId", "diskFolderId",
                                            "createdAt", "updatedAt", "pinned", "origin", "kind"}));
  EXPECT_EQ(made["title"], "Fresh idea");
  EXPECT_EQ(made["folderId"], "Projects");
  const std::string id = made["id"];
  EXPECT_EQ(id.size(), 26u);  // a bare note id in the default root
  Json read = call_json("corpus_read", Json{{"id", id}}).value();
  EXPECT_EQ(read["body"], "# Fresh idea\ntext");
  EXPECT_EQ(read["diskFolderId"], "Projects");

  Json linked = call("corpus_create", R"({"folderId":"work:Ideas","body":"# Linked"})").value();
  const std::string wire = linked["id"];
  EXPECT_EQ(wire.substr(0, 5), "work:");
  EXPECT_EQ(linked["folderId"], "work:Ideas");
  EXPECT_EQ(linked["diskFolderId"], "work:Ideas");
  EXPECT_TRUE(fs::exists(tmp_ / "work/Ideas/linked.md"));
  EXPECT_EQ(call_json("corpus_read", Json{{"id", wire}}).value()["body"], "# Linked");

  // Asked for protection, a note goes to the secure lane.
  Json secure = call("corpus_create", R"({"folderId":"Projects","body":"# Pin codes","secure":true})").value();
  EXPECT_EQ(secure["diskFolderId"], "Secure notes");
  Json plain = call("corpus_create", R"({"folderId":"Projects","body":"# Groceries","secure":false})").value();
  EXPECT_EQ(plain["diskFolderId"], "Projects");

  EXPECT_EQ(call("corpus_create", R"({"folderId":"../out","body":"x"})").has_value(), false);
  EXPECT_FALSE(fs::exists(tmp_ / "out"));
}

TEST_F(VaultNoteCommandsTest, RawFrontmatterIsTheBlockAsStoredWithTheFilesRevision) {
  struct Case {
    std::string file;
    std::string contents;
  };
  const Case cases[] = {
      {"---\nid: B1\nfoo:  bar \n---\nbody", "---\nid: B1\nfoo:  bar \n---\n"},
      {"---\r\nid: B2\r\n---\r\n\r\nbody", "---\r\nid: B2\r\n---\r\n"},
      {"---\nid: B3\n---", "---\nid: B3\n---"},
      {"# no block\n---\nid: B4\n---\n", ""},
      {"---\nid: B5\nnever closed\n", ""},
      {" ---\nid: B6\n---\n", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string rel = fmt::format("raw{}.md", ++n);
    write("home/" + rel, c.file);
    Json reply = call_json("corpus_raw_frontmatter", Json{{"id", rel}}).value();
    EXPECT_EQ(reply, Json({{"contents", c.contents}, {"revision", store::revision_of(c.file)}})) << c.file;
  }
  // By note id, and in a linked root.
  write("work/x.md", "---\nid: X1\n---\nbody");
  ASSERT_TRUE(store("work").list());
  EXPECT_EQ(call("corpus_raw_frontmatter", R"({"id":"work:X1"})").value()["contents"], "---\nid: X1\n---\n");
  EXPECT_EQ(call("corpus_raw_frontmatter", R"({"id":"work:x.md"})").value()["contents"], "---\nid: X1\n---\n");

  write("home/bad.md", std::string("---\nid: Z\n---\n\xff\xfe"));
  EXPECT_EQ(call("corpus_raw_frontmatter", R"({"id":"bad.md"})"), failure("stream did not contain valid UTF-8"));
  EXPECT_EQ(call("corpus_raw_frontmatter", R"({"id":"missing"})"), failure("note not found: missing"));
}

}  // namespace
