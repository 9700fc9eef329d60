// The organizer's per-vault memory (organizer.json) and its journal entries:
// the strict reader, the exact written form, and withdrawing proposals.
#include "organizer/organizer_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/clock.h"
#include "store/corpus_state.h"
#include "store/corpus_store.h"
#include "store/journal.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using organizer::OrganizerFile;

TEST(OrganizerFileRead, MalformedFilesReadAsTheEmptyState) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"version":1} trailing)",
      R"({"version":-1})",
      R"({"version":4294967296})",
      R"({"version":1.0})",
      R"({"version":"1"})",
      R"({"notes":[]})",
      R"({"notes":{"a":{"area":null}}})",
      R"({"notes":{"a":{"hash":5}}})",
      R"({"notes":{"a":{"lastFields":{"tags":1}}}})",
      R"({"notes":{"a":{"proposed":{"enrichRows":["r",2]}}}})",
      R"({"areas":{"x":{"builtAt":false}}})",
      // A member given twice in a record.
      R"({"version":1,"version":1})",
      R"({"notes":{"a":{"hash":"1","hash":"2"}}})",
      R"({"notes":{"a":{"proposed":{"file":"","file":""}}}})",
      R"({"areas":{"x":{"builtAt":"","builtAt":""}}})",
  };
  for (const char* text : cases) {
    EXPECT_EQ(OrganizerFile::parse(text), OrganizerFile{}) << text;
  }
}

TEST(OrganizerFileRead, MapsTakeTheLaterOfARepeatedKeyAndUnknownMembersAreDropped) {
  OrganizerFile file = OrganizerFile::parse(R"({
    "version": 2, "extra": {"k": 1, "k": 2},
    "notes": {"a": {"hash": "1"}, "a": {"hash": "2", "lastFields": {"tags": "x", "tags": "y"}, "other": [1]}},
    "areas": {"x": {"membersHash": "m"}, "x": {"membersHash": "n"}}
  })");
  EXPECT_EQ(file.version, 2u);
  ASSERT_EQ(file.notes.size(), 1u);
  EXPECT_EQ(file.notes["a"].hash, "2");
  EXPECT_EQ(file.notes["a"].last_fields, (std::map<std::string, std::string>{{"tags", "y"}}));
  EXPECT_EQ(file.areas["x"].members_hash, "n");
  EXPECT_EQ(file.to_json().find("extra"), std::string::npos);
  EXPECT_EQ(file.to_json().find("other"), std::string::npos);
}

TEST(OrganizerFileWrite, ExactFormWithEveryMemberInItsOrder) {
  EXPECT_EQ(OrganizerFile::parse("{}").to_json(), "{\n  \"version\": 1,\n  \"notes\": {},\n  \"areas\": {}\n}");

  OrganizerFile file = OrganizerFile::parse(
      R"({"version":2,"areas":{"b":{"proposedRow":"r9"}},"notes":{"wiki/z.md":{"hash":"h"},"01ID":{"area":"Work",)"
      R"("lastFields":{"tags":"[a]","summary":"Süß"},"proposed":{"enrichRows":["r1","r2"]}}}})");
  EXPECT_EQ(file.to_json(), R"({
  "version": 2,
  "notes": {
    "01ID": {
      "hash": "",
      "area": "Work",
      "lastFields": {
        "summary": "Süß",
        "tags": "[a]"
      },
      "proposed": {
        "file": "",
        "fileRow": "",
        "enrich": "",
        "enrichRows": [
          "r1",
          "r2"
        ]
      },
      "processedAt": "",
      "secureDismissed": ""
    },
    "wiki/z.md": {
      "hash": "h",
      "area": "",
      "lastFields": {},
      "proposed": {
        "file": "",
        "fileRow": "",
        "enrich": "",
        "enrichRows": []
      },
      "processedAt": "",
      "secureDismissed": ""
    }
  },
  "areas": {
    "b": {
      "membersHash": "",
      "builtAt": "",
      "proposedHash": "",
      "proposedRow": "r9"
    }
  }
})");
  EXPECT_EQ(OrganizerFile::parse(file.to_json()), file);
}

TEST(OrganizerFileWrite, TextThatIsNotUtf8KeepsTheRestOfTheState) {
  OrganizerFile file;
  file.notes["wiki/a.md"].hash = "h";
  file.notes["wiki/\xff.md"].area = "x";
  OrganizerFile back = OrganizerFile::parse(file.to_json());
  EXPECT_EQ(back.notes.size(), 2u);
  EXPECT_EQ(back.notes["wiki/a.md"].hash, "h");
}

TEST(OrganizerFileKeys, IdWhenPresentElseThePath) {
  EXPECT_EQ(organizer::note_key(std::string("01ID"), "wiki/a.md"), "01ID");
  EXPECT_EQ(organizer::note_key(std::string(""), "wiki/a.md"), "wiki/a.md");
  EXPECT_EQ(organizer::note_key(std::nullopt, "wiki/a.md"), "wiki/a.md");
}

TEST(OrganizerFileTime, Rfc3339WithFractionOnlyWhenNotZero) {
  base::FakeClock clock(base::WallTime(std::chrono::seconds(1'700'000'000)));
  EXPECT_EQ(organizer::now_rfc3339(clock), "2023-11-14T22:13:20Z");
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(organizer::now_rfc3339(clock), "2023-11-14T22:13:20.25Z");
}

TEST(OrganizerJournalLine, KeysSortedOptionalMembersOnlyWhenSet) {
  organizer::JournalEntry entry;
  entry.action = "enrich";
  entry.before = "";
  entry.after = "a \"b\"";
  entry.note_id = "wiki/a.md";
  entry.note_title = "A";
  entry.status = "proposed";
  EXPECT_EQ(organizer::journal_line(entry, "j1", 1700000000000, "codex:gpt"),
            R"({"action":"enrich","after":"a \"b\"","before":"","id":"j1","model":"codex:gpt",)"
            R"("noteId":"wiki/a.md","noteTitle":"A","status":"proposed","ts":1700000000000})");
  entry.area = "Work";
  entry.confidence = std::nan("");
  entry.field = "tags";
  entry.note_ulid = "01ID";
  EXPECT_EQ(organizer::journal_line(entry, "j1", 5, "m"),
            R"({"action":"enrich","after":"a \"b\"","area":"Work","before":"","confidence":null,"field":"tags",)"
            R"("id":"j1","model":"m","noteId":"wiki/a.md","noteTitle":"A","noteUlid":"01ID","status":"proposed","ts":5})");
  entry.confidence = 0.5;
  EXPECT_NE(organizer::journal_line(entry, "j1", 5, "m").find(R"("confidence":0.5,)"), std::string::npos);
}

class OrganizerSettle : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "v");
    auto store = store::CorpusStore::open(dir / "v", store::RootProfile{.contract = true}, clock);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(registry.insert("default", std::move(*store)));
  }
  store::CorpusStore& store() {
    auto guard = registry.lock();
    return *(*(*guard)->root("default"));
  }
  void journal(std::string_view line) { ASSERT_TRUE(store().journal().append(line)); }
  std::string journal_text() { return dir.read("v/.velkin/brain-journal.jsonl"); }
  std::string state_text() { return dir.read("v/.velkin/organizer.json"); }

  testing_support::TempDir dir;
  base::FakeClock clock{base::WallTime(std::chrono::milliseconds(1'700'000'000'123))};
  store::CorpusState registry;
};

TEST_F(OrganizerSettle, DismissWithdrawsOnlyALastEntryThatIsProposed) {
  journal(R"({"id":"a","status":"proposed","ts":1,"x":1})");
  journal(R"({"id":"b","status":"proposed","ts":1})");
  journal(R"({"id":"b","status":"applied","ts":2})");
  journal("not json");
  journal(R"({"id":"c","status":"applied","ts":1})");
  journal(R"({"id":"c","status":"proposed","ts":2})");
  const std::string before = journal_text();

  struct Case {
    const char* id;
    bool withdrawn;
  };
  for (const Case& c : {Case{"", false}, Case{"b", false}, Case{"missing", false}}) {
    auto result = organizer::dismiss_journal_row(store(), c.id, clock);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.withdrawn) << c.id;
  }
  EXPECT_EQ(journal_text(), before);

  ASSERT_EQ(organizer::dismiss_journal_row(store(), "a", clock), true);
  ASSERT_EQ(organizer::dismiss_journal_row(store(), "c", clock), true);
  EXPECT_EQ(journal_text(), before + R"({"id":"a","status":"dismissed","ts":1700000000123,"x":1})" "\n" +
                                R"({"id":"c","status":"dismissed","ts":1700000000123})" "\n");
  // Already withdrawn: nothing more.
  EXPECT_EQ(organizer::dismiss_journal_row(store(), "a", clock), false);
}

TEST_F(OrganizerSettle, SettleEnrichmentWithdrawsEveryPendingRowAndSaves) {
  journal(R"({"id":"r1","status":"proposed","ts":1})");
  journal(R"({"id":"r2","status":"applied","ts":1})");
  OrganizerFile file;
  file.notes["01ID"].proposed.enrich_rows = {"r1", "r2"};
  auto settled = organizer::settle_enrichment(registry, "default", file, "01ID", "abcd", "T", clock);
  ASSERT_TRUE(settled) << settled.error();
  EXPECT_TRUE(*settled);
  const organizer::NoteState& note = file.notes["01ID"];
  EXPECT_EQ(note.hash, "abcd");
  EXPECT_EQ(note.proposed.enrich, "abcd");
  EXPECT_EQ(note.processed_at, "T");
  EXPECT_TRUE(note.proposed.enrich_rows.empty());
  EXPECT_EQ(OrganizerFile::parse(state_text()), file);

  // A note never seen gets an entry; nothing to withdraw.
  EXPECT_EQ(organizer::settle_enrichment(registry, "default", file, "wiki/new.md", "ff", "T2", clock), false);
  EXPECT_EQ(OrganizerFile::parse(state_text()).notes["wiki/new.md"].hash, "ff");
}

TEST_F(OrganizerSettle, DismissAndSaveReportsTheRootAndSavesNothingOnFailure) {
  OrganizerFile file;
  file.notes["n"].hash = "1";
  EXPECT_EQ(organizer::dismiss_row_and_save(registry, "other", "r", file, clock).error(),
            "corpus root unavailable: other");
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/organizer.json"));
  // A journal that cannot be read (a link in its place) stops the save.
  dir.write("elsewhere.jsonl", R"({"id":"r","status":"proposed","ts":1})" "\n");
  fs::create_symlink(dir / "elsewhere.jsonl", dir / "v/.velkin/brain-journal.jsonl");
  auto refused = organizer::dismiss_row_and_save(registry, "default", "r", file, clock);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("symlink"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/organizer.json"));
  fs::remove(dir / "v/.velkin/brain-journal.jsonl");
  // An empty id withdraws nothing but still saves.
  EXPECT_EQ(organizer::dismiss_row_and_save(registry, "default", "", file, clock), false);
  EXPECT_EQ(OrganizerFile::parse(state_text()), file);
}

TEST_F(OrganizerSettle, ASwitchedVaultGetsNothingFromAPassThatBeganElsewhere) {
  OrganizerFile file;
  file.notes["n"].hash = "1";
  const fs::path elsewhere = dir / "another-vault";
  for (int which = 0; which < 2; ++which) {
    auto written = which == 0
                       ? organizer::dismiss_row_and_save(registry, "default", "", file, clock, &elsewhere)
                       : organizer::settle_enrichment(registry, "default", file, "n", "2", "T", clock, &elsewhere);
    ASSERT_FALSE(written) << which;
    EXPECT_EQ(written.error(), organizer::kVaultChangedSentence) << which;
    EXPECT_FALSE(fs::exists(dir / "v/.velkin/organizer.json")) << which;
  }
}

TEST_F(OrganizerSettle, LoadAndSaveThroughTheStore) {
  auto empty = organizer::load_organizer_file(store());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, OrganizerFile{});
  dir.write("v/.velkin/organizer.json", R"({"version":3,"notes":{"a":{"hash":"h"}}})");
  auto loaded = organizer::load_organizer_file(store());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->version, 3u);
  ASSERT_TRUE(organizer::save_organizer_file(store(), *loaded));
  EXPECT_EQ(state_text(), loaded->to_json());
}

}  // namespace
