/*
 * Checks the built-in welcome lessons in three layers: the parsed catalog, the digest taken of a
 * lesson's text, and the upgrade of a lesson note inside a vault. The upgrade tests build on the
 * other two: their fixture takes an entry from the real catalog and lists the content_hash of an
 * older body as that lesson's history. A note is then replaced only if its text matches a listed
 * digest. Where a test needs a note, it is written before the store opens the vault.
 */
#include "vault/welcome_lessons.h"

#include <gtest/gtest.h>

#include "store/corpus_store.h"
#include "store/notes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vault::welcome::content_hash;

TEST(WelcomeCatalog, TenLessonsInTheirFixedOrderEachOpeningWithItsTitle) {
  struct Expected {
    const char* id;
    const char* title;
    const char* filename;
  } expected[] = {
      {"welcome", "Welcome to Velkin", "Welcome to Velkin.md"},
      {"writing", "Writing and formatting", "05 Writing and formatting.md"},
      {"tasks", "Tasks and progress", "01 Tasks and progress.md"},
      {"choices", "Choices and toggles", "02 Choices and toggles.md"},
      {"tables", "Tables and code", "03 Tables and code.md"},
      {"links", "Links and finding", "09 Links and finding.md"},
      {"views", "Main and named views", "10 Main and named views.md"},
      {"files", "Files and attachments", "11 Files and attachments.md"},
      {"privacy", "AI and privacy", "12 AI and privacy.md"},
      {"finish", "Your launch checklist", "13 Your launch checklist.md"},
  };
  const auto& catalog = vault::welcome::catalog();
  // Has to stop the test on a mismatch, because the loop below indexes expected by the catalog's
  // size. Order is compared by position; the filename prefixes do not follow it ("writing" is
  // second but its file starts with 05).
  ASSERT_EQ(catalog.size(), std::size(expected));
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    EXPECT_EQ(catalog[i].id, expected[i].id);
    EXPECT_EQ(catalog[i].filename, expected[i].filename);
    // rfind from position 0 can match only at the very start, so this is a prefix test. The
    // newline makes the title the whole first line.
    EXPECT_EQ(catalog[i].body.rfind(std::string("# ") + expected[i].title + "\n", 0), 0u) << catalog[i].id;
    EXPECT_EQ(catalog[i].body.find("\n---\n"), std::string::npos) << "no front matter: " << catalog[i].id;
    // A lesson's current text is never among its own earlier digests.
    auto listed = vault::welcome::history().find(catalog[i].id);
    if (listed != vault::welcome::history().end()) {
      EXPECT_EQ(std::count(listed->second.begin(), listed->second.end(), content_hash(catalog[i].body)), 0);
    }
  }
  EXPECT_EQ(&vault::welcome::catalog(), &catalog) << "parsed once";
}

TEST(WelcomeCatalog, ParseRefusesBrokenTables) {
  // Each text breaks the table in its own way: no entries, a missing body, an id given twice in
  // one object, a lone entry that is not the welcome lesson, and an object where an array is
  // expected.
  const char* broken[] = {
      "[]",
      R"([{"id":"welcome","filename":"Welcome to Velkin.md"}])",
      R"([{"id":"welcome","id":"again","filename":"Welcome to Velkin.md","body":"b"}])",
      R"([{"id":"writing","filename":"05 Writing and formatting.md","body":"b"}])",
      R"({"id":"welcome"})",
  };
  for (const char* text : broken) EXPECT_FALSE(vault::welcome::parse_catalog(text)) << text;
  // Keys the parser has no use for do not cause a refusal, and one welcome entry is enough; the
  // count of ten holds for the built-in catalog only.
  auto ok = vault::welcome::parse_catalog(
      R"([{"id":"welcome","title":"T","extra":1,"filename":"Welcome to Velkin.md","body":"b"}])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->front().body, "b");
  EXPECT_FALSE(vault::welcome::parse_history(R"({"welcome":"abc"})"));
}

TEST(WelcomeDigest, Sha256OverNormalisedLineEndings) {
  EXPECT_EQ(content_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(content_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(content_hash("a\r\nb"), content_hash("a\nb"));
  EXPECT_EQ(content_hash("a\rb"), content_hash("a\nb"));
  // A lone \r followed by a \r\n pair: two line ends, neither one nor three.
  EXPECT_EQ(content_hash("a\r\r\nb"), content_hash("a\n\nb"));
  EXPECT_NE(content_hash("a\n\nb"), content_hash("a\nb"));
}

class WelcomeUpgradeTest : public ::testing::Test {
 protected:
  static constexpr const char* kRel = "05 Writing and formatting.md";

  void SetUp() override {
    fs::create_directories(tmp_ / "vault");
    // Position 1 is the "writing" lesson. kRel, the history key below and this entry must all name
    // the same lesson, so a change in catalog order breaks the upgrade tests too.
    entry_ = vault::welcome::catalog()[1];
    history_["writing"] = {content_hash(kOldBody)};
  }
  void write_note(std::string_view body) { tmp_.write(std::string("vault/") + kRel, body); }
  std::string note_text() const { return tmp_.read(std::string("vault/") + kRel); }
  // gtest's ASSERT macros need a function returning void, so a failed open is reported with EXPECT
  // here.
  store::CorpusStore open_store() {
    auto store = store::CorpusStore::open(tmp_ / "vault", store::RootProfile{});
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }

  static constexpr const char* kOldBody = "# Writing and formatting\n\nAn earlier text of this lesson.\n";
  testing_support::TempDir tmp_;
  vault::welcome::Entry entry_;
  vault::welcome::History history_;
};

TEST_F(WelcomeUpgradeTest, UntouchedEarlierTextIsReplacedByTheCurrentOne) {
  write_note(kOldBody);
  auto store = open_store();
  auto upgraded = vault::welcome::upgrade_if_untouched(store, kRel, entry_, history_);
  ASSERT_TRUE(upgraded) << upgraded.error();
  // The store's write keeps the note's metadata and may rename the file
  // after its title; exactly one note holds the current text, none the old.
  int current = 0;
  for (const auto& item : fs::recursive_directory_iterator(tmp_ / "vault")) {
    if (!item.is_regular_file() || item.path().extension() != ".md") continue;
    const std::string text = testing_support::read_file(item.path());
    EXPECT_EQ(text.find(kOldBody), std::string::npos) << item.path();
    // Compares the ending, since metadata may stand before the body.
    if (text.ends_with(entry_.body)) ++current;
  }
  EXPECT_EQ(current, 1);
}

TEST_F(WelcomeUpgradeTest, CurrentEditedOrUnlistedLessonsAreLeftAlone) {
  std::string crlf;
  for (char c : entry_.body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string edited = kOldBody;
  // The text ends in "lesson.\n", so the third character from the end is the "n": the note now
  // reads "lesso?." at an unchanged length.
  edited[edited.size() - 3] = '?';
  struct Case {
    std::string body;
    vault::welcome::History history;
  } cases[] = {
      {crlf, history_},        // the current text with other line endings
      {edited, history_},      // one character changed by the user
      {kOldBody, {}},          // no history for this lesson
  };
  for (const Case& c : cases) {
    write_note(c.body);
    auto store = open_store();
    ASSERT_TRUE(vault::welcome::upgrade_if_untouched(store, kRel, entry_, c.history));
    // Leaving a note alone counts as success, and the bytes must be identical: the \r\n endings
    // are not rewritten either.
    EXPECT_EQ(note_text(), c.body);
  }
}

TEST_F(WelcomeUpgradeTest, MissingNoteFailsWithTheStoresSentence) {
  auto store = open_store();
  auto upgraded = vault::welcome::upgrade_if_untouched(store, kRel, entry_, history_);
  ASSERT_FALSE(upgraded);
  EXPECT_EQ(upgraded.error(), std::string("note not found: ") + kRel);
  // A failed upgrade must not create the note as a side effect.
  EXPECT_FALSE(fs::exists(tmp_ / "vault" / kRel));
}

}  // namespace
