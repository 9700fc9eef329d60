#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xapian.h>

#include <limits>

#include <fmt/core.h>

#include "search/search_index.h"
#include "search/tokenizer.h"
#include "search/vocabulary.h"
#include "support/temp_dir.h"

namespace {

using search::IndexDoc;
using Ids = std::vector<std::string>;

IndexDoc note(std::string id, std::string title, std::string body = "", std::string extra = "", bool secure = false) {
  return IndexDoc{std::move(id), std::move(title), std::move(body), std::move(extra), secure};
}

class SearchIndexTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return temp_ / ".velkin" / "search"; }

  search::SearchIndex open() {
    auto opened = search::open_index(dir());
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return std::move(*opened);
  }

  // Opens (once) and syncs the notes at the next generation.
  search::SearchIndex& with(const std::vector<IndexDoc>& docs) {
    if (!index_) index_.emplace(open());
    auto synced = search::sync_documents(*index_, ++generation_, docs);
    EXPECT_TRUE(synced) << (synced ? "" : synced.error());
    return *index_;
  }

  Ids find(std::string_view query, std::size_t n = 50) {
    auto ids = search::search_ids(*index_, query, n);
    EXPECT_TRUE(ids) << (ids ? "" : ids.error());
    Ids sorted = ids ? *ids : Ids{};
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  // Bumped by every commit, so "nothing was re-indexed" can be seen.
  Xapian::rev revision() const { return Xapian::Database(dir().string()).get_revision(); }

  testing_support::TempDir temp_;
  std::optional<search::SearchIndex> index_;
  std::uint64_t generation_ = 0;
};

TEST_F(SearchIndexTest, TermsMatchAsSubstringsOrWithinOneEdit) {
  with({note("pp", "Dessert", "pineapple and pies"), note("a", "Fruit", "one apple"), note("d", "Tools", "docker run"),
        note("e", "Mail", "Send e-mail"), note("c", "Pets", "a small cat")});
  // apple (substring and fuzzy) and pie (substring only) are both required.
  EXPECT_EQ(find("Apple-Pie"), (Ids{"pp"}));
  EXPECT_EQ(find("apple"), (Ids{"a", "pp"}));
  EXPECT_EQ(find("dokcer"), (Ids{"d"}));   // transposition
  EXPECT_EQ(find("dockers"), (Ids{"d"}));  // insertion
  EXPECT_EQ(find("dcker"), (Ids{"d"}));    // deletion
  EXPECT_EQ(find("dxcker"), (Ids{"d"}));   // substitution
  EXPECT_EQ(find("dkocre"), Ids{});        // two edits
  EXPECT_EQ(find("cta"), Ids{});           // under four code points: no edits
  EXPECT_EQ(find("MAIL"), (Ids{"e"}));     // title and body alike
  EXPECT_EQ(find("!! ?"), Ids{});
  EXPECT_EQ(find("   "), Ids{});
  EXPECT_EQ(find("apple zebra"), Ids{});
  // n = 0 still answers with one id.
  EXPECT_EQ(search::search_ids(*index_, "apple", 0)->size(), 1u);
  // A limit past the engine's 32-bit count answers everything rather than
  // wrapping to a count of nothing.
  for (std::size_t huge : {std::size_t{1} << 32, (std::size_t{1} << 32) + 1, std::numeric_limits<std::size_t>::max()}) {
    EXPECT_EQ(search::search_ids(*index_, "apple", huge)->size(), 2u) << huge;
  }
}

TEST_F(SearchIndexTest, QuotedQueriesArePhrases) {
  with({note("1", "T", "a red apple"), note("2", "T", "apple red"), note("3", "T", "the cat hat shop"),
        note("4", "T", "the cat and the hat"), note("5", "Red", "apple pie")});
  // "Red" in the title of 5 does not run into its body.
  EXPECT_EQ(find("\"red apple\""), (Ids{"1"}));
  // A repeated word occurs once in the phrase.
  EXPECT_EQ(find("\"the cat the hat\""), (Ids{"3"}));
  // One quoted word, or nothing between quotes, is an ordinary query.
  EXPECT_EQ(find("\"red\""), (Ids{"1", "2", "5"}));
  EXPECT_EQ(find("\"\""), Ids{});
  EXPECT_EQ(find("\"\"red apple\"\""), (Ids{"1"}));
}

TEST_F(SearchIndexTest, OnlyTheFirstSixteenTermsCount) {
  std::string words, query;
  for (int i = 0; i < 16; ++i) words += "word" + std::string(1, static_cast<char>('a' + i)) + " ";
  with({note("n", "T", words)});
  EXPECT_EQ(find(words + " absentword"), (Ids{"n"}));
  EXPECT_EQ(find("absentword " + words), Ids{});
}

TEST_F(SearchIndexTest, NonLatinWordsAreFound) {
  with({note("ko", "인사", "안녕하세요 세계"), note("zh", "数据库", "管理 数据库 系统"), note("ar", "تحية", "مرحبا بالعالم"),
        note("el", "ΟΔΟΣ", "Καλημέρα κόσμε")});
  EXPECT_EQ(find("세계"), (Ids{"ko"}));
  EXPECT_EQ(find("数据"), (Ids{"zh"}));
  EXPECT_EQ(find("بالعالم"), (Ids{"ar"}));
  EXPECT_EQ(find("ΚΑΛΗΜΈΡΑ"), (Ids{"el"}));
  EXPECT_EQ(find("\"管理 数据库\""), (Ids{"zh"}));
}

TEST_F(SearchIndexTest, SyncFollowsContentHashes) {
  with({note("a", "Alpha", "first"), note("b", "Beta", "second")});
  EXPECT_EQ(index_->document_count(), 2u);
  Xapian::rev before = revision();

  // Same texts at a new generation: nothing is committed.
  with({note("a", "Alpha", "first"), note("b", "Beta", "second")});
  EXPECT_EQ(revision(), before);

  // Only the secure state changed: the note is indexed again.
  with({note("a", "Alpha", "first", "", true), note("b", "Beta", "second")});
  EXPECT_GT(revision(), before);
  Xapian::Database db(dir().string());
  Xapian::PostingIterator it = db.postlist_begin("Qa");
  ASSERT_NE(it, db.postlist_end("Qa"));
  EXPECT_EQ(db.get_document(*it).get_value(search::kSecureSlot), search::encode_u64(1));

  // The same generation is not synced twice, whatever the list says.
  Xapian::rev synced = revision();
  ASSERT_TRUE(search::sync_documents(*index_, generation_, {}));
  EXPECT_EQ(revision(), synced);

  // Notes missing from the list go; an empty list empties the index.
  with({note("b", "Beta", "second")});
  EXPECT_EQ(find("alpha"), Ids{});
  with({});
  EXPECT_EQ(index_->document_count(), 0u);
  EXPECT_EQ(find("beta"), Ids{});
}

// One- and two-letter terms stand for so many words that the query runs on
// the in-memory forward index; it must find exactly what the engine would,
// and follow later syncs.
TEST_F(SearchIndexTest, TermsWithHugeExpansionsFindTheSameNotes) {
  std::vector<IndexDoc> docs;
  Ids with_q, with_q_and_z;
  for (int i = 0; i < 600; ++i) {
    std::string id = fmt::format("n{:03}", i);
    std::string body = fmt::format("v{}", i);  // 600 distinct words holding "v"
    if (i % 3 == 0) {
      body += fmt::format(" q{}q", i);
      with_q.push_back(id);
      if (i % 2 == 0) {
        body += " zed";
        with_q_and_z.push_back(id);
      }
    }
    docs.push_back(note(id, "T", body));
  }
  with(docs);
  // "q" alone goes to the engine; with "v" beside it, to the forward index.
  EXPECT_EQ(find("q", 1000), with_q);
  EXPECT_EQ(find("v q", 1000), with_q);
  EXPECT_EQ(find("V-Q-Z", 1000), with_q_and_z);
  EXPECT_EQ(find("v", 1000).size(), 600u);
  EXPECT_EQ(find("v", 0).size(), 1u);
  EXPECT_EQ(find("v 7", 5).size(), 5u);
  EXPECT_EQ(find("v nowhere", 5), Ids{});

  // A changed and a removed note are followed without a reload.
  docs[1].text2 += " quiet";
  docs.erase(docs.begin());
  with(docs);
  Ids expected = with_q;
  expected.front() = "n001";
  EXPECT_EQ(find("q", 1000), expected);
  EXPECT_EQ(find("v q", 1000), expected);
  EXPECT_EQ(find("v", 1000).size(), 599u);
}

// A term standing for a few hundred words goes to the engine until the
// forward index is in memory, and to the forward index after: the same
// notes in the same order either way, for one term and for two.
TEST_F(SearchIndexTest, MidSizedExpansionsRankAlikeOnEitherPath) {
  std::vector<IndexDoc> docs;
  for (int i = 0; i < 600; ++i) {
    std::string body = fmt::format("v{}", i);  // 600 words holding "v": loads the forward index
    // 200 words holding "q", in notes of different lengths and counts.
    if (i % 3 == 0) body += fmt::format(" q{}q", i) + std::string(static_cast<std::size_t>(i % 7) * 4, ' ') + " and";
    if (i % 3 == 0 && i % 4 == 0) body += fmt::format(" q{}q zed", i);
    if (i % 5 == 0) body += " zed";
    docs.push_back(note(fmt::format("n{:03}", i), "T", body));
  }
  for (int i = 0; i < 600; i += 9) docs[static_cast<std::size_t>(i)].text2 += std::string(static_cast<std::size_t>(i % 11), 'w') + " x y";
  with(docs);
  auto ranked = [&](std::string_view query, std::size_t n) {
    auto ids = search::search_ids(*index_, query, n);
    EXPECT_TRUE(ids) << (ids ? "" : ids.error());
    return ids ? *ids : Ids{};
  };
  const std::vector<std::pair<std::string_view, std::size_t>> queries = {{"q", 1000}, {"q", 7}, {"q zed", 1000}, {"zed q", 3}};
  std::vector<Ids> before;
  for (const auto& [query, n] : queries) before.push_back(ranked(query, n));
  EXPECT_EQ(before[0].size(), 200u);
  EXPECT_EQ(before[1].size(), 7u);
  EXPECT_FALSE(before[2].empty());
  EXPECT_EQ(ranked("v", 1).size(), 1u);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(ranked(queries[i].first, queries[i].second), before[i]) << queries[i].first << " " << queries[i].second;
  }
}

// A large first pass is built in runs on several threads and compacted into
// the index folder: the answers (and their order) must equal those of a
// handle that reads everything back.
TEST_F(SearchIndexTest, ALargeFirstBuildAnswersAsAReopenedIndex) {
  std::vector<IndexDoc> docs;
  for (int i = 0; i < 2600; ++i) {
    std::string body = fmt::format("v{} w{} common{}", i, i % 7, i % 3 == 0 ? " rare" : "");
    docs.push_back(note(fmt::format("n{:04}", i), fmt::format("Title {}", i % 11), body));
  }
  // An id listed twice: the later texts are the ones kept.
  docs.push_back(note("n0005", "Again", "v5 replaced zzz"));
  with(docs);
  EXPECT_EQ(index_->document_count(), 2600u);
  const std::vector<std::string> queries = {"v", "w", "v w", "rare", "v1 common", "zzz", "title", "n0005", "e"};
  std::vector<Ids> fresh;
  for (const std::string& query : queries) fresh.push_back(*search::search_ids(*index_, query, 40));
  EXPECT_EQ(find("zzz"), (Ids{"n0005"}));
  EXPECT_EQ(find("again"), (Ids{"n0005"}));
  EXPECT_EQ(search::search_ids(*index_, "v", 5000)->size(), 2600u);

  const Xapian::rev before = revision();
  index_.reset();
  docs.erase(docs.begin() + 5);  // the replaced texts of n0005
  with(docs);                    // read back: nothing to index again
  EXPECT_EQ(revision(), before);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    EXPECT_EQ(*search::search_ids(*index_, queries[q], 40), fresh[q]) << queries[q];
  }
}

TEST_F(SearchIndexTest, ReopeningKeepsWhatIsIndexed) {
  std::string long_id(300, 'x');
  with({note("a", "Alpha", "first"), note(long_id, "Long", "id beyond a term")});
  index_.reset();
  Xapian::rev before = revision();
  with({note("a", "Alpha", "first"), note(long_id, "Long", "id beyond a term")});
  EXPECT_EQ(revision(), before);
  EXPECT_EQ(find("beyond"), (Ids{long_id}));
  with({note("a", "Alpha", "first")});
  EXPECT_EQ(find("beyond"), Ids{});
  EXPECT_EQ(find("first"), (Ids{"a"}));
}

TEST_F(SearchIndexTest, StampDecidesWhetherTheFolderIsRebuilt) {
  struct Case {
    const char* stamp;  // nullptr: no stamp at all
    bool kept;
  };
  for (const Case& c : {Case{R"({"schemaVersion":2.0})", false}, Case{R"({"schemaVersion":"2"})", false},
                        Case{R"({"schemaVersion":3})", false}, Case{R"({"schemaVersion":-2})", false},
                        Case{R"({"other":2})", false}, Case{"not json", false}, Case{nullptr, false},
                        Case{R"({"schemaVersion":2,"extra":true})", true}}) {
    index_.reset();
    std::filesystem::remove_all(dir());
    with({note("a", "Alpha", "first")});
    index_.reset();
    EXPECT_EQ(testing_support::read_file(dir() / "velkin-search-meta.json"), R"({"schemaVersion":2})");
    if (c.stamp) {
      testing_support::write_file(dir() / "velkin-search-meta.json", c.stamp);
    } else {
      std::filesystem::remove(dir() / "velkin-search-meta.json");
    }
    auto reopened = open();
    EXPECT_EQ(reopened.document_count(), c.kept ? 1u : 0u) << (c.stamp ? c.stamp : "(none)");
    EXPECT_FALSE(reopened.synced_generation.has_value());
    if (!c.kept) {
      EXPECT_EQ(testing_support::read_file(dir() / "velkin-search-meta.json"), R"({"schemaVersion":2})");
    }
  }
}

TEST_F(SearchIndexTest, ABrokenIndexFolderIsRebuilt) {
  std::filesystem::create_directories(dir());
  testing_support::write_file(dir() / "velkin-search-meta.json", R"({"schemaVersion":2})");
  testing_support::write_file(dir() / "iamglass", "garbage");
  with({note("a", "Alpha", "first")});
  EXPECT_EQ(find("alpha"), (Ids{"a"}));
}

TEST_F(SearchIndexTest, AnotherWriterMakesSyncFailAndLaterRetry) {
  with({note("a", "Alpha", "first")});
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      Xapian::WritableDatabase holder(dir().string(), Xapian::DB_OPEN);
      char byte = 'x';
      if (write(ready[1], &byte, 1) != 1) code = 2;
      if (read(release[0], &byte, 1) < 0) code = 3;
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  auto synced = search::sync_documents(*index_, generation_ + 1, {note("a", "Alpha", "changed")});
  ASSERT_FALSE(synced);
  EXPECT_TRUE(synced.error().starts_with("search writer: ")) << synced.error();
  EXPECT_EQ(index_->synced_generation, generation_);
  // The index still answers with what it holds.
  EXPECT_EQ(find("first"), (Ids{"a"}));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  with({note("a", "Alpha", "changed")});
  EXPECT_EQ(find("changed"), (Ids{"a"}));
  EXPECT_EQ(find("first"), Ids{});
}

TEST(Tokenizer, SplitsLowersAndDropsLongRuns) {
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  std::uint32_t position = 0;
  std::string long_run(40, 'a');
  search::tokenize("Hello, WORLD-wide " + long_run + " Ärger " + std::string(39, 'b'), position,
                         [&](const std::string& term, std::uint32_t at) { seen.emplace_back(term, at); });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{
                      {"hello", 0}, {"world", 1}, {"wide", 2}, {"ärger", 4}, {std::string(39, 'b'), 5}}));
  EXPECT_EQ(position, 6u);
}

TEST(Vocabulary, EditDistanceOfOne) {
  EXPECT_TRUE(search::within_one_edit(std::string_view("docker"), std::string_view("dokcer")));
  EXPECT_TRUE(search::within_one_edit(std::u32string_view(U"straße"), std::u32string_view(U"strase")));
  EXPECT_TRUE(search::within_one_edit(std::u32string_view(U"café"), std::u32string_view(U"cafés")));
  EXPECT_FALSE(search::within_one_edit(std::string_view("docker"), std::string_view("dkocre")));
  EXPECT_FALSE(search::within_one_edit(std::string_view("abcd"), std::string_view("badc")));
  search::Vocabulary vocabulary;
  for (const char* term : {"straße", "strasse", "docker", "dock"}) vocabulary.add(term);
  std::vector<std::uint32_t> near;
  vocabulary.within_one_edit("strase", near);
  EXPECT_EQ(near, (std::vector<std::uint32_t>{0, 1}));
  std::vector<std::uint32_t> containing;
  vocabulary.containing("dock", containing);
  EXPECT_EQ(containing, (std::vector<std::uint32_t>{2, 3}));
}

}  // namespace
