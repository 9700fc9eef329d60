// Secure notes by keyword, the secure-lane repair with its journal line, and
// the journal commands, by name on the active vault; and when each of them
// wakes the organizer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ulid.h"
#include "organizer/organizer_state.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;
using testing_support::read_file;

// Each test here calls vault commands by name on a temporary vault and then checks three things:
// the reply, the files left on disk, and how many sweeps the organizer was asked for. The last is
// read from an OrganizerState that the fixture shares with the command host, so a command's nudge
// shows up as a rise in one counter. Notes and settings are written as plain files, and the vault
// is then walked before commands look for notes. The final test repeats a few calls through the
// dispatch program in separate processes.
constexpr std::string_view kBankKeywords = R"({"librarianRules":{"secureKeywords":["bank statements"]}})";

// Registers the organizer's state next to what the base fixture sets up, because a command such as
// corpus_journal_append is refused when that state is absent. The keyword settings are in place
// before any test body runs.
class SecureJournalCommandsTest : public VaultCommandsTest {
 protected:
  SecureJournalCommandsTest() {
    host_.states().add<organizer::OrganizerState>(organizer_);
    write("home/.velkin/settings.json", kBankKeywords);
  }
  // Tests write their notes before calling this, so that the walk finds them. A note written later
  // needs another ensure_walked, as z.md does in the first test.
  store::CorpusStore& open_home() {
    store::CorpusStore& home = add_root("default", "home", true);
    EXPECT_TRUE(home.ensure_walked());
    return home;
  }
  std::uint64_t nudges() const { return organizer_->handle.sweep_requests(); }
  // The newlines on both sides make the pattern match a whole line, so neither "secure: yes" nor
  // "secure: false" counts. The existence check comes first, so a missing file gives false without
  // being read.
  bool secure_at(std::string_view rel) const {
    return fs::exists(tmp_ / rel) && read_file(tmp_ / rel).find("\nsecure: true\n") != std::string::npos;
  }
  std::string journal() const { return read_file(tmp_ / "home/.velkin/brain-journal.jsonl"); }

  std::shared_ptr<organizer::OrganizerState> organizer_ = std::make_shared<organizer::OrganizerState>();
};

// Three of the seven notes qualify: a.md and false.md by their titles, and
// finance/bank-statements.md by its file name. b.md has the words in another order, yes.md is
// already secure, nob.md has no frontmatter and trip has no keyword.
TEST_F(SecureJournalCommandsTest, SecureByKeywordsProtectsLibraryNotesNamedByAKeyword) {
  write("home/wiki/a.md", "---\nid: A1\n---\n# Bank Statements 2023\n");
  write("home/wiki/b.md", "---\nid: B1\n---\n# Statements from the bank\n");
  write("home/wiki/finance/bank-statements.md", "---\nid: F1\n---\n# Anything\n");
  write("home/wiki/false.md", "---\nid: FA1\nsecure: false\n---\n# Bank statements too\n");
  const std::string already = "---\nid: Y1\nsecure: yes\n---\n# Bank Statements\n";
  write("home/wiki/yes.md", already);
  write("home/wiki/nob.md", "# Bank Statements\n");
  write("home/wiki/trip-x7k2p9.md", "---\nid: T1\n---\n# Trip\n");
  open_home();

  EXPECT_EQ(call("corpus_secure_by_keywords"), Reply(Json(3)));
  // The pass wakes the organizer once, not once for each of the three notes.
  EXPECT_EQ(nudges(), 1u);
  // Protected notes are renamed after their titles: "Bank Statements 2023" becomes
  // bank-statements-2023.md, and the finance note, matched by its file name, ends up as
  // anything.md.
  EXPECT_TRUE(secure_at("home/wiki/_secure/bank-statements-2023.md"));
  EXPECT_TRUE(secure_at("home/wiki/_secure/anything.md"));
  // An explicit "secure: false" does not exempt a note; the line is rewritten to true.
  EXPECT_TRUE(secure_at("home/wiki/_secure/bank-statements-too.md"));
  EXPECT_FALSE(secure_at("home/wiki/_secure/statements-from-the-bank.md"));
  EXPECT_EQ(read_file(tmp_ / "home/wiki/yes.md"), already);
  EXPECT_EQ(read_file(tmp_ / "home/wiki/nob.md"), "# Bank Statements\n");
  // A protected note's new path is also entered in the vault's .gitignore.
  EXPECT_NE(read_file(tmp_ / "home/.gitignore").find("wiki/_secure/anything.md"), std::string::npos);

  // Nothing left to protect: 0, and the organizer is left alone.
  EXPECT_EQ(call("corpus_secure_by_keywords"), Reply(Json(0)));
  EXPECT_EQ(nudges(), 1u);

  // A qualifying note without an id stops the pass with the store's sentence.
  write("home/wiki/z.md", "---\ncreated: 2024-01-01\n---\n# Bank Statements again\n");
  ASSERT_TRUE(store("default").ensure_walked());
  // Unlike nob.md, which has no frontmatter at all and is passed over, z.md has a block that lacks
  // an id. That makes the whole command fail instead of returning a count.
  EXPECT_EQ(call("corpus_secure_by_keywords"), failure("secure notes require a stable frontmatter id"));
  EXPECT_EQ(nudges(), 1u);

  // Without keywords no note is read.
  write("home/.velkin/settings.json", "{}");
  // z.md would still make a keyword pass fail, so the 0 shows that it was not considered.
  EXPECT_EQ(call("corpus_secure_by_keywords"), Reply(Json(0)));
}

TEST_F(SecureJournalCommandsTest, RepairMovesMarkedIntakeNotesAndJournalsEachMove) {
  write("home/wiki/_inbox/x.md", "---\nid: X1\nsecure: true\n---\n# X note\n");
  write("home/wiki/_inbox/y.md", "---\nid: Y1\nsecure: false\n---\n# Y note\n");
  write("home/wiki/_inbox/z.md", "---\nsecure: true\n---\n# Z note\n");
  write("home/wiki/_inbox/sub/w.md", "---\nid: W1\nsecure: true\n---\n# W note\n");
  open_home();

  // Only x.md is a candidate: y.md is marked false, z.md has no id, and w.md lies in a subfolder
  // of the intake folder.
  EXPECT_EQ(text("corpus_secure_repair_scan"),
            R"([{"id":"X1","rel":"wiki/_inbox/x.md","title":"X note","folder":"wiki/_inbox"}])");
  EXPECT_EQ(text("corpus_secure_repair_apply"), R"({"repaired":1,"failed":[]})");
  EXPECT_EQ(nudges(), 1u);
  EXPECT_FALSE(fs::exists(tmp_ / "home/wiki/_inbox/x.md"));
  EXPECT_TRUE(secure_at("home/wiki/_secure/x-note.md"));

  const std::string line = journal();
  // Parsing the whole file as one value also proves that there is a single entry, since a second
  // line would be a parse error.
  const auto entry = nlohmann::json::parse(line);
  const std::string id = entry["id"];
  EXPECT_TRUE(base::is_ulid(id)) << id;
  EXPECT_GT(entry["ts"].get<std::int64_t>(), 0);
  // The id and the time are made at run time, so they are copied from the parsed entry. Everything
  // else is compared byte for byte, including key order and the closing newline; the doubled
  // braces are fmt's escape for literal ones.
  EXPECT_EQ(line, fmt::format(R"({{"action":"repair","after":"wiki/_secure","before":"wiki/_inbox","id":"{}",)"
                              R"("mode":"","noteId":"X1","noteTitle":"","noteUlid":"X1","status":"applied","ts":{}}})"
                              "\n",
                              id, entry["ts"].get<std::int64_t>()));

  // No candidates: an empty report, and the organizer is still nudged.
  EXPECT_EQ(text("corpus_secure_repair_apply"), R"({"repaired":0,"failed":[]})");
  EXPECT_EQ(nudges(), 2u);

  // The note moves although its journal line cannot be written.
  write("home/wiki/_inbox/v.md", "---\nid: V1\nsecure: true\n---\n# V note\n");
  fs::remove(tmp_ / "home/.velkin/brain-journal.jsonl");
  // A directory with the journal's name makes the write fail while the rest of the vault stays
  // writable, so the move itself can still succeed.
  fs::create_directories(tmp_ / "home/.velkin/brain-journal.jsonl");
  auto report = call("corpus_secure_repair_apply");
  ASSERT_TRUE(report) << report.error();
  // A note that moved without a journal line is reported under failed and not counted as repaired,
  // and the move is not undone.
  EXPECT_EQ((*report)["repaired"], 0);
  ASSERT_EQ((*report)["failed"].size(), 1u);
  EXPECT_TRUE((*report)["failed"][0].get<std::string>().starts_with(
      "The note moved to the protected lane, but journaling failed: "))
      << (*report)["failed"][0];
  EXPECT_TRUE(secure_at("home/wiki/_secure/v-note.md"));
}

TEST_F(SecureJournalCommandsTest, ReadOnlyVaultsListButNeitherRepairNorWrite) {
  write("home/wiki/_inbox/x.md", "---\nid: X1\nsecure: true\n---\n# X note\n");
  store::CorpusStore& home = open_home();
  home.set_read_only(true);
  const Reply read_only = failure(std::string(store::kReadOnlyRefusal));
  EXPECT_EQ(call("corpus_secure_repair_apply"), read_only);
  EXPECT_EQ(call("corpus_secure_by_keywords"), read_only);
  EXPECT_EQ(call("corpus_journal_append", R"({"line":"x"})"), read_only);
  EXPECT_EQ(call("corpus_journal_prune", R"({"keepDays":1})"), read_only);
  // A repair with nothing to do still nudges, so a zero here shows that the refusal comes before
  // the nudge.
  EXPECT_EQ(nudges(), 0u);
  EXPECT_EQ(call("corpus_secure_repair_scan").value().size(), 1u);
  EXPECT_EQ(call("corpus_journal_read"), Reply(Json("")));
  EXPECT_TRUE(fs::exists(tmp_ / "home/wiki/_inbox/x.md"));
}

TEST_F(SecureJournalCommandsTest, JournalAppendsTrimmedLinesAndNudgesOnlyOnSuccess) {
  open_home();
  // This also removes the settings folder made by the fixture. Reading and pruning must cope with
  // its absence and must not create the journal.
  fs::remove_all(tmp_ / "home/.velkin");
  EXPECT_EQ(call("corpus_journal_read"), Reply(Json("")));
  EXPECT_EQ(call("corpus_journal_prune", R"({"keepDays":30})"), Reply(Json(0)));
  EXPECT_FALSE(fs::exists(tmp_ / "home/.velkin/brain-journal.jsonl"));

  // The surrounding blanks and the line break are trimmed, then exactly one newline is added.
  EXPECT_EQ(call("corpus_journal_append", R"({"line":"  {\"id\":\"a\"} \n"})"), Reply(Json(nullptr)));
  EXPECT_EQ(journal(), "{\"id\":\"a\"}\n");
  EXPECT_EQ(nudges(), 1u);
  // The existing text has no final newline, so the append must first end that line; otherwise the
  // result would be "firstsecond".
  write("home/.velkin/brain-journal.jsonl", "first");
  EXPECT_EQ(call("corpus_journal_append", R"({"line":"second"})"), Reply(Json(nullptr)));
  EXPECT_EQ(call("corpus_journal_read"), Reply(Json("first\nsecond\n")));
  // One append is one entry: a line break inside cannot forge a second one.
  EXPECT_EQ(call("corpus_journal_append", R"({"line":"a\n{\"id\":\"forged\"}"})"),
            failure("a journal entry must be a single line"));
  // Two appends succeeded and the refused one did not nudge.
  EXPECT_EQ(nudges(), 2u);

  EXPECT_EQ(call("corpus_journal_prune", R"({"keepDays":-1})"),
            failure("invalid args `keepDays` for command `corpus_journal_prune`: invalid value: integer `-1`, "
                    "expected u32"));
  EXPECT_EQ(call("corpus_journal_append", "{}"),
            failure("invalid args `line` for command `corpus_journal_append`: command corpus_journal_append "
                    "missing required key line"));

  // This host has the corpus state but no organizer state, so dispatch fails on the missing state
  // and names the field.
  commands::RecordingHost bare(tmp_ / "config");
  bare.states().add<store::CorpusState>(state_);
  commands::Dispatcher without(bare, table_);
  EXPECT_EQ(without.dispatch_and_wait("corpus_journal_append", commands::Args(Json::parse(R"({"line":"x"})"))),
            failure("state not managed for field `organizer` on command `corpus_journal_append`"));
}

TEST_F(SecureJournalCommandsTest, PruneDropsSettledActionsByTheirLastLine) {
  open_home();
  // Entries are dated back from the real current time, so their ages relative to the 30-day limit
  // are the same whenever the test runs.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t day = 86'400'000;
  auto entry = [](std::string_view id, std::string_view status, std::int64_t ts) {
    return fmt::format(R"({{"id":"{}","status":"{}","ts":{}}})", id, status, ts);
  };
  // These lines must all survive. P was never settled, R's last line is a proposal again although
  // an earlier one was applied, T is settled but recent, and the other two lines have no action id
  // to judge by.
  const std::string kept = fmt::format(
      "{}\n{}\n{}\n{}\nnot json\n{{\"x\":1}}\n{}\n", entry("P", "proposed", now - 365 * day),
      entry("R", "proposed", now - 90 * day), entry("R", "applied", now - 80 * day), entry("R", "proposed", now - 70 * day),
      entry("T", "applied", now));
  // Q was last applied 40 days ago, beyond the limit of 30, so both its lines go. S is dismissed
  // and has no time, and it goes too.
  write("home/.velkin/brain-journal.jsonl",
        fmt::format("{}\n{}\n{}{}\n", entry("Q", "proposed", now - 50 * day), entry("Q", "applied", now - 40 * day),
                    kept, R"({"id":"S","status":"dismissed"})"));
  // The reply counts lines, not actions: two for Q and one for S.
  EXPECT_EQ(call("corpus_journal_prune", R"({"keepDays":30})"), Reply(Json(3)));
  EXPECT_EQ(journal(), kept);

  // Nothing to drop: the bytes stay as they were, CRLF included.
  write("home/.velkin/brain-journal.jsonl", entry("P", "proposed", 0) + "\r\n");
  // Even with zero days to keep, a proposal dated 0 stays, because age matters only for settled
  // actions.
  EXPECT_EQ(call("corpus_journal_prune", R"({"keepDays":0})"), Reply(Json(0)));
  EXPECT_EQ(journal(), entry("P", "proposed", 0) + "\r\n");
}

TEST_F(SecureJournalCommandsTest, VelkinDispatchReachesTheCommands) {
  write("vault/tavrin.json", R"({"id":"qv_shell","contract":"3.8"})");
  write("vault/wiki/todo.md", "---\nid: TD1\n---\n# Todo\n- [ ] Ship it\n");
  auto run = [&](std::string command, std::string args) {
    // Each call is a new process, so one command sees another's work only through the files.
    return testing_support::run_child(VELKIN_DISPATCH_BIN,
                                      {"--home", (tmp_ / "h").string(), "--config", (tmp_ / "config").string(),
                                       "--vault", (tmp_ / "vault").string(), command, args},
                                      {"HOME=" + (tmp_ / "h").string(), "PATH=/usr/bin:/bin"});
  };
  auto appended = run("corpus_journal_append", R"({"line":"{\"id\":\"cli\"}"})");
  EXPECT_EQ(appended.exit_status, 0) << appended.out << appended.err;
  // The reply is a JSON string whose text is itself JSON, so the inner quotes are escaped once by
  // the program and once more by this C++ literal.
  EXPECT_EQ(run("corpus_journal_read", "{}").out, "\"{\\\"id\\\":\\\"cli\\\"}\\n\"\n");
  auto ticked = run("corpus_toggle_task", R"({"id":"wiki/todo.md","line":1,"expect":"Ship it"})");
  EXPECT_EQ(ticked.out, "null\n") << ticked.err;
  EXPECT_NE(read_file(tmp_ / "vault/wiki/todo.md").find("- [x] Ship it"), std::string::npos);
  EXPECT_EQ(run("corpus_set_field", R"({"id":"tavrin.json","key":"k","value":"v"})").out,
            "\"not a Markdown note of this vault: tavrin.json\"\n");
}

}  // namespace
