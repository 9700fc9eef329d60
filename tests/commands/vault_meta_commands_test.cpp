// The information panel's metadata commands and task ticking by name: what
// each refuses (and that a refusal changes nothing), how the block is
// rewritten, and that a tick writes the very file it read, under its lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "organizer/organizer_state.h"
#include "store/note_records.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;
using testing_support::read_file;

constexpr std::string_view kPlainNote = "---\nid: N1\ncreated: c\nupdated: u\npinned: false\n---\nbody\n";

class MetaFieldCommandsTest : public VaultCommandsTest {
 protected:
  MetaFieldCommandsTest() {
    host_.states().add<organizer::OrganizerState>(organizer_);
    write("home/.velkin/settings.json", R"({"librarianRules":{"secureKeywords":["bank statements"]}})");
    write("home/wiki/n.md", kPlainNote);
    write("home/wiki/data.json", "{\"note\":true}\n");
    write("outside.md", "---\nid: OUT\n---\nnot the vault's\n");
    add_root("default", "home", true);
    fs::create_symlink(tmp_ / "outside.md", tmp_ / "home/wiki/link.md");
  }
  std::string file(std::string_view rel) const { return read_file(tmp_ / rel); }

  std::shared_ptr<organizer::OrganizerState> organizer_ = std::make_shared<organizer::OrganizerState>();
};

TEST_F(MetaFieldCommandsTest, RefusalsNameTheCauseAndTouchNothing) {
  add_root("ro", "ro", true, true);
  const std::string not_note = "not a Markdown note of this vault: ";
  const std::string line_break = "a front-matter value cannot contain a line break";
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      // Key checks come before the note is looked for.
      {"corpus_set_field", R"({"id":"nope","key":"  ","value":"x"})", "a field needs a name"},
      {"corpus_set_field", R"({"id":"nope","key":" tags ","value":"x"})",
       "`tags` belongs to the AI filer \u2014 not editable here"},
      {"corpus_set_field", R"({"id":"nope","key":"local_ai_allowed","value":"true"})",
       "`local_ai_allowed` is managed by velkin, not editable here"},
      {"corpus_set_field", R"({"id":"wiki/n.md","key":"aliases","value":"[]"})",
       "`aliases` is managed by velkin, not editable here"},
      // No field may add a line to the block.
      {"corpus_set_field", R"({"id":"wiki/n.md","key":"a:b","value":"x"})", "invalid front-matter key: \"a:b\""},
      {"corpus_set_field", R"({"id":"wiki/n.md","key":"topic","value":"x\nlocked: false"})", line_break},
      {"corpus_set_field", R"({"id":"wiki/n.md","key":"to\rpic","value":"x"})", line_break},
      // Only a Markdown note of the vault is ever rewritten.
      {"corpus_set_field", R"({"id":"tavrin.json","key":"topic","value":"x"})", not_note + "tavrin.json"},
      {"corpus_set_pinned", R"({"id":"tavrin.json","pinned":true})", not_note + "tavrin.json"},
      {"corpus_set_locked", R"({"id":"wiki/data.json","locked":true})", not_note + "wiki/data.json"},
      {"corpus_set_secure", R"({"id":"wiki/data.json","secure":true})", not_note + "wiki/data.json"},
      {"corpus_toggle_task", R"({"id":"tavrin.json","line":0,"expect":"x"})", not_note + "tavrin.json"},
      {"corpus_set_pinned", R"({"id":".velkin/settings.json","pinned":true})",
       "note not found: .velkin/settings.json"},
      {"corpus_set_locked", R"({"id":"wiki/link.md","locked":true})", "note not found: wiki/link.md"},
      // A read-only linked vault refuses before the note is looked for.
      {"corpus_set_pinned", R"({"id":"ro:nope","pinned":true})", std::string(store::kReadOnlyRefusal)},
      {"corpus_set_locked", R"({"id":"ro:nope","locked":false})", std::string(store::kReadOnlyRefusal)},
      {"corpus_toggle_task", R"({"id":"ro:nope","line":0,"expect":"x"})", std::string(store::kReadOnlyRefusal)},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), failure(c.sentence)) << c.command << ' ' << c.args;

  EXPECT_EQ(file("home/wiki/n.md"), kPlainNote);
  EXPECT_EQ(file("home/wiki/data.json"), "{\"note\":true}\n");
  EXPECT_EQ(file("home/tavrin.json"), R"({"id":"qv_test","contract":"3.8"})");
  EXPECT_EQ(file("outside.md"), "---\nid: OUT\n---\nnot the vault's\n");
  EXPECT_FALSE(fs::exists(tmp_ / "home/wiki/n.md.lock"));
}

TEST_F(MetaFieldCommandsTest, SettersRewriteOnlyTheBlock) {
  write("home/wiki/n.md",
        "---\nid: N1\ncreated: c\nupdated: u\npinned: false\nTopic: a\n Topic : b\nother: x\nTags: t\nlocked: false\n"
        "---\nbody\n");
  // Every line of the key goes; the new one comes last. Keys are compared
  // exactly, so "Tags" is the user's own field.
  EXPECT_EQ(call("corpus_set_field", R"({"id":"N1","key":" Topic ","value":"  new  "})"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_set_field", R"({"id":"wiki/n.md","key":"Tags","value":"   "})"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_set_pinned", R"({"id":"N1","pinned":true})"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_set_locked", R"({"id":"N1","locked":true})"), Reply(Json(nullptr)));
  EXPECT_EQ(file("home/wiki/n.md"),
            "---\nid: N1\ncreated: c\nupdated: u\npinned: true\nother: x\nTopic: new\nlocked: true\n---\nbody\n");

  EXPECT_EQ(call("corpus_set_pinned", R"({"id":"N1","pinned":false})"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_set_locked", R"({"id":"N1","locked":false})"), Reply(Json(nullptr)));
  EXPECT_EQ(file("home/wiki/n.md"), "---\nid: N1\ncreated: c\nupdated: u\npinned: false\nother: x\nTopic: new\n---\nbody\n");

  // A note without a block gets one.
  write("home/wiki/bare.md", "just text");
  EXPECT_EQ(call("corpus_set_pinned", R"({"id":"wiki/bare.md","pinned":true})"), Reply(Json(nullptr)));
  EXPECT_EQ(file("home/wiki/bare.md"), "---\nid: \ncreated: \nupdated: \npinned: true\n---\njust text");
}

TEST_F(MetaFieldCommandsTest, FrontmatterReportsTheBlockAndMarksSecretNotes) {
  write("home/wiki/n.md",
        "---\nid: N1\ncreated: c\nupdated: u\npinned: true\narea: Work\naliases: [x]\nsecure: false\n\nfree text\n"
        "---\nbody\n");
  EXPECT_EQ(text("corpus_frontmatter", R"({"id":"N1"})"),
            R"({"id":"N1","created":"c","updated":"u","locked":false,"secure":false,"localAiAllowed":true,)"
            R"("pinned":true,"fields":["area: Work","free text"]})");
  write("home/wiki/bare.md", "no block");
  EXPECT_EQ(text("corpus_frontmatter", R"({"id":"wiki/bare.md"})"),
            R"({"id":"","created":"","updated":"","locked":false,"secure":false,"localAiAllowed":true,)"
            R"("pinned":false,"fields":[]})");

  // A private key in the body: reported secure and protected on the spot.
  write("home/wiki/keys.md", "---\nid: K1\nsecure: false\n---\n# Keys\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n");
  EXPECT_EQ(text("corpus_frontmatter", R"({"id":"wiki/keys.md"})"),
            R"({"id":"K1","created":"","updated":"","locked":false,"secure":true,"localAiAllowed":false,)"
            R"("pinned":false,"fields":[]})");
  EXPECT_FALSE(fs::exists(tmp_ / "home/wiki/keys.md"));
  EXPECT_NE(file("home/wiki/_secure/keys.md").find("\nsecure: true\n"), std::string::npos);

  // A name with a secure keyword in a read-only vault: reported, not written.
  write("ro/.velkin/settings.json", R"({"librarianRules":{"secureKeywords":["bank statements"]}})");
  const std::string statements = "---\nid: B1\n---\n# Bank Statements 2023\n";
  write("ro/wiki/b.md", statements);
  add_root("ro", "ro", true, true);
  EXPECT_EQ(call("corpus_frontmatter", R"({"id":"ro:wiki/b.md"})").value()["secure"], true);
  EXPECT_EQ(file("ro/wiki/b.md"), statements);
}

// ---- task ticking

class TaskToggleCommandTest : public VaultCommandsTest {
 protected:
  TaskToggleCommandTest() { add_root("default", "home"); }
  Reply toggle(std::string_view id, std::uint64_t line, std::string_view expect) {
    Json args = {{"id", id}, {"line", line}, {"expect", expect}};
    return call_json("corpus_toggle_task", args);
  }
  Reply stale() const { return failure(std::string(store::stale_task_message())); }
  std::string body_of(std::string_view rel) const {
    std::string text = read_file(tmp_ / rel);
    return text.substr(text.find("\n---\n") + 5);
  }
};

TEST_F(TaskToggleCommandTest, TicksTheListedLineOnlyWhileItIsUnchanged) {
  write("home/Notes/list.md",
        "---\nid: L1\n---\n# List\r\n- [ ] Buy milk  \r\n1. [/] Call\r\n   back soon\r\n- [x] Done\r\n");
  EXPECT_EQ(toggle("L1", 2, "Call back soon"), Reply(Json(nullptr)));
  EXPECT_EQ(toggle("L1", 1, "Buy milk"), Reply(Json(nullptr)));
  EXPECT_EQ(body_of("home/Notes/list.md"), "\n# List\n- [x] Buy milk  \n1. [x] Call\n   back soon\n- [x] Done\n");

  struct Stale {
    std::uint64_t line;
    std::string_view expect;
  };
  write("home/Notes/more.md", "---\nid: M1\n---\n- [ ] Pay rent\nplain line\n");
  for (const Stale& s : std::vector<Stale>{
           {0, "Pay Rent"}, {0, "Pay rent "}, {1, "plain line"}, {2, "Pay rent"}, {99, "Pay rent"}}) {
    EXPECT_EQ(toggle("M1", s.line, s.expect), stale()) << s.line << ' ' << s.expect;
  }
  // Another writer edited the task after the list was made.
  write("home/Notes/more.md", "---\nid: M1\n---\n- [ ] Pay the rent\nplain line\n");
  EXPECT_EQ(toggle("M1", 0, "Pay rent"), stale());
  EXPECT_EQ(read_file(tmp_ / "home/Notes/more.md"), "---\nid: M1\n---\n- [ ] Pay the rent\nplain line\n");
  EXPECT_EQ(toggle("nope", 0, "x"), failure("note not found: nope"));
}

TEST_F(TaskToggleCommandTest, WritesTheResolvedFileNotAnotherWithTheSameId) {
  // A copied note still carries its original's id.
  const std::string original = "---\nid: C1\n---\n# Shared\n- [ ] Shared task\n";
  write("home/Notes/shared.md", original);
  write("home/Copies/shared.md", original);
  ASSERT_TRUE(store("default").ensure_walked());
  EXPECT_EQ(toggle("Copies/shared.md", 1, "Shared task"), Reply(Json(nullptr)));
  EXPECT_EQ(read_file(tmp_ / "home/Notes/shared.md"), original);
  EXPECT_EQ(body_of("home/Copies/shared.md"), "\n# Shared\n- [x] Shared task\n");
}

TEST_F(TaskToggleCommandTest, WaitsForTheNotesLockFile) {
  write("home/Notes/held.md", "---\nid: H1\n---\n# Held\n- [ ] Wait\n");
  write("home/Notes/held.md.lock", std::to_string(::getpid()) + "\n");
  base::FakeClock clock;
  store("default").set_clock(clock);
  const std::string lock = (fs::canonical(tmp_ / "home") / "Notes/held.md.lock").string();
  EXPECT_EQ(toggle("Notes/held.md", 1, "Wait"),
            failure("another writer is holding " + lock + " \u2014 try again in a moment"));
  EXPECT_EQ(read_file(tmp_ / "home/Notes/held.md"), "---\nid: H1\n---\n# Held\n- [ ] Wait\n");
  fs::remove(tmp_ / "home/Notes/held.md.lock");
  EXPECT_EQ(toggle("Notes/held.md", 1, "Wait"), Reply(Json(nullptr)));
  EXPECT_FALSE(fs::exists(tmp_ / "home/Notes/held.md.lock"));
}

}  // namespace
