// The index's first build on several threads, and the id → hash record that
// opening an index reads instead of every document.
#include <gtest/gtest.h>
#include <xapian.h>

#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "base/unicode.h"
#include "search/cache_file.h"
#include "search/forward_index.h"
#include "search/id_map.h"
#include "search/index_state.h"
#include "search/note_hashes.h"
#include "search/search_index.h"
#include "search/sharded_build.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using search::IndexDoc;
using IdList = std::vector<std::string>;

// A few thousand notes of mixed shape: shared and rare words, repeated words
// (so scores tie and the order of documents decides), phrases, non-Latin
// words, long ids, empty titles and bodies, extra lines, secure notes and one
// id given twice.
std::vector<IndexDoc> mixed_notes(std::size_t count) {
  static const char* const kWords[] = {"docker", "container", "image", "list", "all", "files", "remove", "network",
                                       "volume", "build", "run", "stop", "git", "commit", "branch", "merge",
                                       "tar", "archive", "extract", "zstd", "数据库", "管理", "Καλημέρα", "ärger"};
  constexpr std::size_t kWordCount = std::size(kWords);
  std::vector<IndexDoc> notes;
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (std::size_t i = 0; i < count; ++i) {
    IndexDoc note;
    note.id = i % 97 == 0 ? fmt::format("deep/{}/note-{}.md", std::string(240, 'p'), i) : fmt::format("n{:05}.md", i);
    if (i % 13 != 0) note.text1 = fmt::format("{} {}", kWords[next() % kWordCount], i % 50);
    const std::size_t length = i % 29 == 0 ? 0 : 3 + next() % 40;
    for (std::size_t w = 0; w < length; ++w) {
      note.text2 += kWords[next() % kWordCount];
      note.text2 += w % 7 == 6 ? ".\n" : " ";
    }
    if (i % 5 == 0) note.text2 += fmt::format(" token{} w{}x", i, i % 300);
    if (i % 11 == 0) note.text3 = fmt::format("tags: alias{}", i % 17);
    note.secure = i % 23 == 0;
    notes.push_back(std::move(note));
  }
  IndexDoc again = notes[7];
  again.text2 += " relisted";
  notes.push_back(again);
  return notes;
}

// Queries of every kind the planner treats apart: plain and misspelled
// words, several words, phrases, one- and two-letter terms (the forward
// index), non-Latin words, and words found nowhere.
const std::vector<std::string> kBuildQueries = {
    "docker",      "dokcer",       "docker container", "\"list all files\"", "\"git commit\"", "x",
    "d",           "gi",           "w1",               "token1",             "relisted",       "数据",
    "καλημέρα",    "arger",        "alias3",           "nowhere",            "docker nowhere", "\"merge tar\"",
    "archive zstd", "5",           "p"};

struct BuildOutcome {
  std::vector<IdList> top;  // the first 40 of each query, in order
  std::vector<IdList> all;  // every hit of each query, in order
};

BuildOutcome answers(search::SearchIndex& index) {
  BuildOutcome out;
  for (const std::string& query : kBuildQueries) {
    auto top = search::search_ids(index, query, 40);
    auto all = search::search_ids(index, query, 100000);
    EXPECT_TRUE(top && all) << query;
    out.top.push_back(top ? *top : IdList{});
    out.all.push_back(all ? *all : IdList{});
  }
  return out;
}

void expect_same_answers(const BuildOutcome& got, const BuildOutcome& want, const std::string& what) {
  for (std::size_t q = 0; q < kBuildQueries.size(); ++q) {
    EXPECT_EQ(got.top[q], want.top[q]) << what << ": " << kBuildQueries[q];
    EXPECT_EQ(got.all[q], want.all[q]) << what << ": " << kBuildQueries[q];
  }
}

search::SearchIndex open_at(const fs::path& dir) {
  auto opened = search::open_index(dir);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error());
  return std::move(*opened);
}

void sync_at(search::SearchIndex& index, std::uint64_t generation, const std::vector<IndexDoc>& notes) {
  auto synced = search::sync_documents(index, generation, notes);
  ASSERT_TRUE(synced) << synced.error();
}

// Whole-index answers agree however the first build was made: on one thread
// in passes small enough for the single writer, in one large pass (the runs
// on several threads), or in one, two or four runs chosen by hand; and again
// when each index is opened afresh.
TEST(ShardedBuild, AnswersAsASingleWriterWould) {
  testing_support::TempDir temp;
  const std::vector<IndexDoc> notes = mixed_notes(4200);

  // The single writer: passes of at most 1500 new notes each.
  auto single = open_at(temp / "single");
  std::uint64_t generation = 0;
  for (std::size_t end = 1500;; end += 1500) {
    const std::size_t upto = std::min(end, notes.size());
    sync_at(single, ++generation, std::vector<IndexDoc>(notes.begin(), notes.begin() + upto));
    if (upto == notes.size()) break;
  }
  const BuildOutcome want = answers(single);
  EXPECT_EQ(single.document_count(), 4200u);
  EXPECT_TRUE(std::any_of(want.top.begin(), want.top.end(), [](const IdList& ids) { return ids.size() == 40; }));

  auto sharded = open_at(temp / "sharded");
  sync_at(sharded, 1, notes);
  EXPECT_EQ(sharded.document_count(), 4200u);
  expect_same_answers(answers(sharded), want, "one large pass");

  // Each note once, with the later texts of the one listed twice.
  std::vector<IndexDoc> distinct(notes.begin(), notes.end() - 1);
  distinct[7] = notes.back();
  std::vector<search::ShardNote> runs_input;
  const std::vector<search::NoteText> texts = search::note_texts(distinct);
  const std::vector<std::uint64_t> hashes = search::content_hashes(distinct);
  for (std::size_t i = 0; i < distinct.size(); ++i) runs_input.push_back({&texts[i], hashes[i]});
  for (unsigned threads : {1u, 2u, 4u}) {
    const fs::path dir = temp / fmt::format("runs-{}", threads);
    { auto created = open_at(dir); }
    ASSERT_TRUE(search::build_sharded(dir, runs_input, threads));
    auto built = open_at(dir);
    EXPECT_TRUE(built.state().hashes_recorded) << threads;
    EXPECT_EQ(built.document_count(), 4200u);
    expect_same_answers(answers(built), want, fmt::format("{} runs", threads));
    // Opened as it is: nothing to index again.
    const Xapian::rev revision = Xapian::Database(dir.string()).get_revision();
    sync_at(built, 1, distinct);
    EXPECT_EQ(Xapian::Database(dir.string()).get_revision(), revision) << threads;
  }

  auto reopened = open_at(temp / "sharded");
  expect_same_answers(answers(reopened), want, "the large pass reopened");
}

// The large first pass leaves one index folder with its stamp, removes the
// build folders a stopped process left beside it, and later passes go on
// from the built index.
TEST(ShardedBuild, ReplacesTheEmptyFolderAndGoesOn) {
  testing_support::TempDir temp;
  const fs::path dir = temp / ".velkin" / "search";
  std::vector<IndexDoc> notes = mixed_notes(2500);
  // Named with a trailing separator: the build still goes beside the folder.
  auto index = open_at(dir / "");
  const fs::path left = dir.parent_path() / (search::build_folder_prefix(dir) + "stopped");
  fs::create_directories(left / "run-0");
  testing_support::write_file(left / "run-0" / "iamglass", "half");
  sync_at(index, 1, notes);

  EXPECT_FALSE(fs::exists(left));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.parent_path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, (std::vector<std::string>{"search"}));
  EXPECT_EQ(testing_support::read_file(dir / "velkin-search-meta.json"), R"({"schemaVersion":2})");

  notes[10].text2 += " afterwards";
  notes.erase(notes.begin() + 20);
  sync_at(index, 2, notes);
  EXPECT_EQ(*search::search_ids(index, "afterwards", 10), IdList{notes[10].id});
  EXPECT_EQ(index.document_count(), 2499u);
  auto reopened = open_at(dir);
  EXPECT_TRUE(reopened.state().hashes_recorded);
  EXPECT_EQ(reopened.document_count(), 2499u);
  EXPECT_EQ(*search::search_ids(reopened, "afterwards", 10), IdList{notes[10].id});
}

class NoteHashesRecordTest : public ::testing::Test {
 public:  // the cases' spoiling steps use the helpers
  fs::path dir() const { return temp_ / "search"; }

  void build(const std::vector<IndexDoc>& notes) {
    auto index = open_at(dir());
    sync_at(index, 1, notes);
  }

  // Commits `record` under the record's key as another program would, for
  // the revision that commit produces unless `revision` is given.
  void put_record(const std::function<std::string(std::uint64_t revision)>& record) {
    Xapian::WritableDatabase writer(dir().string(), Xapian::DB_OPEN);
    writer.set_metadata(std::string(search::kNoteHashesKey), record(writer.get_revision() + 1));
    writer.commit();
  }

  testing_support::TempDir temp_;
  const std::vector<IndexDoc> notes_ = {{"a.md", "Alpha", "first body", "", false},
                                        {"b.md", "Beta", "second body", "tags: x", true},
                                        {"c.md", "", "third", "", false}};
};

TEST_F(NoteHashesRecordTest, ATrustedRecordIsWhatOpeningReads) {
  build(notes_);
  auto index = open_at(dir());
  EXPECT_TRUE(index.state().hashes_recorded);
  EXPECT_EQ(index.document_count(), 3u);
  // The vocabulary waits for a query that expands its terms.
  EXPECT_FALSE(index.state().vocabulary_loaded);
  EXPECT_EQ(*search::search_ids(index, "\"first body\"", 10), IdList{"a.md"});
  EXPECT_FALSE(index.state().vocabulary_loaded);
  EXPECT_EQ(*search::search_ids(index, "secnd", 10), IdList{"b.md"});
  EXPECT_TRUE(index.state().vocabulary_loaded);

  // Unchanged notes commit nothing; a change made after reopening is seen,
  // and so is it by the next handle.
  const Xapian::rev before = Xapian::Database(dir().string()).get_revision();
  sync_at(index, 1, notes_);
  EXPECT_EQ(Xapian::Database(dir().string()).get_revision(), before);
  std::vector<IndexDoc> changed = notes_;
  changed[2].text2 = "rewritten";
  changed.erase(changed.begin());
  sync_at(index, 2, changed);
  EXPECT_EQ(*search::search_ids(index, "rewritten", 10), IdList{"c.md"});
  EXPECT_EQ(*search::search_ids(index, "first", 10), IdList{});
  auto next = open_at(dir());
  EXPECT_TRUE(next.state().hashes_recorded);
  EXPECT_EQ(next.document_count(), 2u);
  const Xapian::rev synced = Xapian::Database(dir().string()).get_revision();
  sync_at(next, 1, changed);
  EXPECT_EQ(Xapian::Database(dir().string()).get_revision(), synced);
}

// A record that is missing (an index written before records were kept),
// damaged or older than the last commit is not trusted: the map is read from the documents, a sync then sees exactly the
// notes whose indexed texts differ, and it writes a record the next open
// trusts.
TEST_F(NoteHashesRecordTest, AnUntrustedRecordFallsBackToTheDocuments) {
  struct Case {
    const char* what;
    std::function<void(NoteHashesRecordTest&)> spoil;
  };
  auto valid = [](std::uint64_t revision) {
    return search::encode_note_hashes(revision, 3, [](auto&& put) {
      put("a.md", 1);
      put("b.md", 2);
      put("c.md", 3);
    });
  };
  const std::vector<Case> cases = {
      {"missing", [](auto& t) { t.put_record([](std::uint64_t) { return std::string(); }); }},
      {"damaged",
       [&](auto& t) {
         t.put_record([&](std::uint64_t revision) {
           std::string record = valid(revision);
           record[30] ^= 0x20;
           return record;
         });
       }},
      {"truncated", [&](auto& t) { t.put_record([&](std::uint64_t r) { return valid(r).substr(0, 40); }); }},
      {"for another revision", [&](auto& t) { t.put_record([&](std::uint64_t r) { return valid(r + 1); }); }},
      {"older than a commit that changed a note",
       [](auto& t) {
         Xapian::WritableDatabase writer(t.dir().string(), Xapian::DB_OPEN);
         Xapian::Document doc;
         doc.add_value(search::kIdSlot, "b.md");
         doc.add_boolean_term(search::id_term("b.md"));
         doc.add_value(search::kHashSlot, search::encode_u64(42));
         doc.add_posting("stranger", 1);
         writer.replace_document(search::id_term("b.md"), doc);
         writer.commit();
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir());
    build(notes_);
    c.spoil(*this);
    auto index = open_at(dir());
    EXPECT_FALSE(index.state().hashes_recorded) << c.what;
    EXPECT_EQ(index.document_count(), 3u) << c.what;

    const Xapian::rev before = Xapian::Database(dir().string()).get_revision();
    sync_at(index, 1, notes_);
    Xapian::Database after(dir().string());
    // One commit: the record, and b.md's texts where they had been replaced.
    EXPECT_EQ(after.get_revision(), before + 1) << c.what;
    EXPECT_EQ(after.get_termfreq("stranger"), 0u) << c.what;
    EXPECT_EQ(*search::search_ids(index, "second", 10), IdList{"b.md"}) << c.what;

    auto next = open_at(dir());
    EXPECT_TRUE(next.state().hashes_recorded) << c.what;
    EXPECT_EQ(next.document_count(), 3u) << c.what;
    sync_at(next, 1, notes_);
    EXPECT_EQ(Xapian::Database(dir().string()).get_revision(), before + 1) << c.what;
  }
}

TEST(NoteHashesRecord, DecodingRefusesAnythingButAWholeRecord) {
  auto record = [](std::uint64_t revision, std::size_t count, std::vector<std::pair<std::string, std::uint64_t>> notes) {
    return search::encode_note_hashes(revision, count, [&](auto&& put) {
      for (const auto& [id, hash] : notes) put(id, hash);
    });
  };
  const std::string good = record(7, 2, {{"x.md", 11}, {std::string(300, 'y'), 12}});
  auto decode = [](std::string_view bytes, std::uint64_t revision, std::uint64_t count) {
    std::vector<std::pair<std::string, std::uint64_t>> got;
    std::unordered_set<std::string> seen;
    bool whole = search::decode_note_hashes(bytes, revision, count, [&](std::string_view id, std::uint64_t h) {
      got.emplace_back(id, h);
      return seen.emplace(id).second;
    });
    return std::make_pair(whole, got);
  };
  auto [whole, got] = decode(good, 7, 2);
  EXPECT_TRUE(whole);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{{"x.md", 11}, {std::string(300, 'y'), 12}}));
  EXPECT_TRUE(decode(record(1, 0, {}), 1, 0).first);

  std::string flipped = good;
  flipped[25] ^= 1;
  std::string magic = good;
  magic[0] = 'W';
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t revision, count;
  };
  for (const Case& c : {Case{"empty", "", 7, 2}, Case{"cut short", good.substr(0, good.size() - 1), 7, 2},
                        Case{"a byte changed", flipped, 7, 2}, Case{"another magic", magic, 7, 2},
                        Case{"another revision", good, 8, 2}, Case{"another count", good, 7, 3},
                        Case{"count unlike its entries", record(7, 3, {{"x.md", 11}, {"z.md", 1}}), 7, 3},
                        Case{"an empty id", record(7, 1, {{"", 11}}), 7, 1},
                        Case{"an id given twice", record(7, 2, {{"x.md", 1}, {"x.md", 2}}), 7, 2}}) {
    EXPECT_FALSE(decode(c.bytes, c.revision, c.count).first) << c.what;
  }
}

// The index's cache files: the vocabulary and the id map are read from them
// when they describe the engine's current state, a phrase reads neither the
// vocabulary nor its file, and whatever is wrong with a file only makes the
// index read the engine again, with the same answers, and write it afresh.
class IndexCacheTest : public ::testing::Test {
 public:
  fs::path dir() const { return temp_ / "search"; }
  fs::path words() const { return dir() / "velkin-cache-words.bin"; }
  fs::path ids() const { return dir() / std::string(search::kIdMapFile); }

  void SetUp() override {
    notes_ = mixed_notes(2600);
    notes_.pop_back();  // each id once, so an unchanged sync commits nothing
    auto index = open_at(dir());
    sync_at(index, 1, notes_);
    want_ = answers(index);
  }

  testing_support::TempDir temp_;
  std::vector<IndexDoc> notes_;
  BuildOutcome want_;
};

TEST_F(IndexCacheTest, QueriesReadOnlyWhatTheyNeedFromTheCacheFiles) {
  ASSERT_TRUE(fs::exists(ids()));
  ASSERT_TRUE(fs::exists(words()));  // the build's queries wrote it

  auto index = open_at(dir());
  // The id map stands for the record: no table is made for a query.
  EXPECT_TRUE(index.state().ids.has_value());
  EXPECT_FALSE(index.state().hashes_loaded);
  EXPECT_TRUE(index.state().hashes_recorded);
  EXPECT_EQ(index.document_count(), 2600u);

  EXPECT_EQ(*search::search_ids(index, "\"git commit\"", 40), want_.top[4]);
  EXPECT_FALSE(index.state().vocabulary_loaded);
  EXPECT_EQ(index.state().vocabulary_restores + index.state().vocabulary_scans, 0u);

  EXPECT_EQ(*search::search_ids(index, "docker", 40), want_.top[0]);
  EXPECT_EQ(index.state().vocabulary_restores, 1u);
  EXPECT_EQ(index.state().vocabulary_scans, 0u);
  expect_same_answers(answers(index), want_, "from the cache files");
  EXPECT_FALSE(index.state().hashes_loaded);

  // A sync that changes nothing keeps the files; one that changes a note
  // makes the next handle scan once and write the vocabulary again.
  const Xapian::rev revision = Xapian::Database(dir().string()).get_revision();
  sync_at(index, 2, notes_);
  EXPECT_EQ(Xapian::Database(dir().string()).get_revision(), revision);
  std::vector<IndexDoc> changed = notes_;
  changed[3].text2 += " freshword";
  changed.erase(changed.begin() + 9);
  sync_at(index, 3, changed);
  EXPECT_EQ(*search::search_ids(index, "freshword", 10), IdList{changed[3].id});
  for (int round = 0; round < 2; ++round) {
    auto next = open_at(dir());
    EXPECT_TRUE(next.state().ids.has_value()) << round;
    EXPECT_EQ(next.document_count(), 2599u) << round;
    EXPECT_EQ(*search::search_ids(next, "freshword", 10), IdList{changed[3].id}) << round;
    EXPECT_EQ(next.state().vocabulary_scans, round == 0 ? 1u : 0u) << round;
    EXPECT_EQ(*search::search_ids(next, "gi", 100000), *search::search_ids(index, "gi", 100000)) << round;
  }
}

TEST_F(IndexCacheTest, AWrongCacheFileIsIgnoredAndWrittenAgain) {
  // Files another index of the same notes wrote: same revision, another
  // database.
  testing_support::TempDir other;
  {
    auto foreign = open_at(other / "search");
    sync_at(foreign, 1, notes_);
    (void)search::search_ids(foreign, "docker", 1);
  }
  const std::string words_bytes = testing_support::read_file(words());
  const std::string ids_bytes = testing_support::read_file(ids());
  struct Case {
    const char* what;
    std::function<std::string(const std::string& good, const fs::path& other_file)> spoil;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&, const fs::path&) { return std::string(); }},
      {"truncated", [](const std::string& good, const fs::path&) { return good.substr(0, good.size() - 9); }},
      {"header only", [](const std::string& good, const fs::path&) { return good.substr(0, 40); }},
      {"a byte changed",
       [](const std::string& good, const fs::path&) {
         std::string bytes = good;
         bytes[bytes.size() / 2] ^= 0x10;
         return bytes;
       }},
      {"another version",
       [](const std::string& good, const fs::path&) {
         std::string bytes = good;
         bytes[4] ^= 0x01;
         return bytes;
       }},
      {"of another index", [](const std::string&, const fs::path& other_file) {
         return testing_support::read_file(other_file);
       }},
  };
  for (const Case& c : cases) {
    for (const bool spoil_ids : {false, true}) {
      const fs::path target = spoil_ids ? ids() : words();
      const std::string& good = spoil_ids ? ids_bytes : words_bytes;
      const std::string bad = c.spoil(good, other / "search" / target.filename());
      const std::string what = fmt::format("{} {}", spoil_ids ? "id map" : "vocabulary", c.what);
      if (bad.empty()) {
        fs::remove(target);
      } else {
        testing_support::write_file(target, bad);
      }
      auto index = open_at(dir());
      EXPECT_EQ(index.state().ids.has_value(), !spoil_ids) << what;
      EXPECT_TRUE(index.state().hashes_recorded) << what;
      EXPECT_EQ(index.document_count(), 2600u) << what;
      expect_same_answers(answers(index), want_, what);
      EXPECT_EQ(index.state().vocabulary_scans, spoil_ids ? 0u : 1u) << what;
      // Written again, whole: the next handle reads both files.
      EXPECT_EQ(testing_support::read_file(target), good) << what;
      auto next = open_at(dir());
      EXPECT_TRUE(next.state().ids.has_value()) << what;
      EXPECT_EQ(*search::search_ids(next, "dokcer", 40), want_.top[1]) << what;
      EXPECT_EQ(next.state().vocabulary_restores, 1u) << what;
    }
  }
}

// Another commit than the one a file was made for (a stale file put back,
// or a commit by a program that keeps no cache files) makes it stale.
TEST_F(IndexCacheTest, AFileOfAnEarlierCommitIsStale) {
  const std::string old_ids = testing_support::read_file(ids());
  const std::string old_words = testing_support::read_file(words());
  std::vector<IndexDoc> changed = notes_;
  changed[100].text2 = "replacement";
  {
    auto index = open_at(dir());
    sync_at(index, 2, changed);
  }
  testing_support::write_file(ids(), old_ids);
  testing_support::write_file(words(), old_words);
  auto index = open_at(dir());
  EXPECT_FALSE(index.state().ids.has_value());
  EXPECT_EQ(*search::search_ids(index, "replacement", 10), IdList{changed[100].id});
  EXPECT_EQ(index.state().vocabulary_scans, 1u);
  EXPECT_NE(testing_support::read_file(ids()), old_ids);
}

// The forward index's file: a one-shot handle scans it for terms standing
// for many words (not reading every document), and a file that is missing,
// damaged, foreign or of another commit is passed over with the same
// answers, then written again whole by the next handle that reads the
// documents.
TEST_F(IndexCacheTest, AWrongForwardFileIsIgnoredWithTheSameAnswers) {
  const fs::path forward = dir() / std::string(search::kForwardFile);
  // "token" stands for 520 words; "x", "5" and "w1" for fewer, asked first
  // so that they run on the engine in every handle.
  const std::vector<std::string> queries = {"x", "5", "w1", "token", "token x"};
  auto ask = [&](search::SearchIndex& index) {
    std::vector<IdList> got;
    for (const std::string& query : queries) got.push_back(*search::search_ids(index, query, 100000));
    return got;
  };
  std::vector<IdList> want;
  {
    auto index = open_at(dir());
    EXPECT_FALSE(fs::exists(forward));
    want = ask(index);
    EXPECT_TRUE(index.state().forward.ready());
  }
  const std::string good = testing_support::read_file(forward);
  ASSERT_FALSE(good.empty());
  {
    auto index = open_at(dir());
    EXPECT_EQ(ask(index), want) << "from the file";
    EXPECT_TRUE(index.state().forward_file.has_value());
    EXPECT_FALSE(index.state().forward.ready());
  }

  testing_support::TempDir other;
  {
    auto foreign = open_at(other / "search");
    sync_at(foreign, 1, notes_);
    (void)search::search_ids(foreign, "token", 1);
  }
  auto flip = [&](std::size_t at) {
    std::string bytes = good;
    bytes[at] ^= 0x01;
    return bytes;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"missing", ""},
      {"truncated", good.substr(0, good.size() - 5)},
      {"header only", good.substr(0, 40)},
      {"a byte changed", flip(good.size() / 2)},
      {"another version", flip(4)},
      {"another commit", flip(8)},
      {"of another index", testing_support::read_file(other / "search" / forward.filename())},
  };
  for (const auto& [what, bad] : cases) {
    if (bad.empty()) {
      fs::remove(forward);
    } else {
      testing_support::write_file(forward, bad);
    }
    auto index = open_at(dir());
    EXPECT_EQ(ask(index), want) << what;
    EXPECT_FALSE(index.state().forward_file.has_value()) << what;
    EXPECT_EQ(testing_support::read_file(forward), good) << what;
  }

  // A file put back over a later commit is stale.
  std::vector<IndexDoc> changed = notes_;
  changed[11].text2 += " token99999";  // a note without a token before
  {
    auto index = open_at(dir());
    sync_at(index, 2, changed);
  }
  testing_support::write_file(forward, good);
  auto index = open_at(dir());
  const IdList found = *search::search_ids(index, "token", 100000);
  EXPECT_FALSE(index.state().forward_file.has_value());
  EXPECT_EQ(found.size(), want[3].size() + 1);
  EXPECT_NE(std::find(found.begin(), found.end(), changed[11].id), found.end());
}

TEST(IndexCacheFiles, TheIdMapAndTheVocabularyRefuseWhatTheyCannotUse) {
  testing_support::TempDir temp;
  const fs::path path = temp / "velkin-cache-test.bin";
  const search::CacheStamp stamp{5, 77};
  auto map_of = [&](std::vector<search::IdMap::Entry> entries) {
    EXPECT_TRUE(search::write_cache_file(path, "TEST", 1, stamp, search::IdMap::encode(std::move(entries))));
    auto file = search::read_cache_file(path, "TEST", 1, stamp);
    EXPECT_TRUE(file);
    return file ? search::IdMap::read(std::move(*file)) : std::nullopt;
  };
  auto good = map_of({{"b.md", 2, 9}, {"a.md", 1, 4}, {std::string(300, 'z'), 3, 5}});
  ASSERT_TRUE(good);
  EXPECT_EQ(good->size(), 3u);
  EXPECT_EQ(good->at(0).id, "a.md");
  EXPECT_EQ(good->id_of(9), "b.md");
  EXPECT_EQ(good->id_of(5), std::string(300, 'z'));
  EXPECT_EQ(good->id_of(6), std::nullopt);
  EXPECT_TRUE(map_of({}));
  EXPECT_FALSE(map_of({{"a.md", 1, 4}, {"a.md", 2, 5}})) << "an id twice";
  EXPECT_FALSE(map_of({{"a.md", 1, 4}, {"b.md", 2, 4}})) << "a document number twice";
  EXPECT_FALSE(map_of({{"a.md", 1, 0}})) << "document number zero";
  EXPECT_FALSE(map_of({{"", 1, 3}})) << "an empty id";

  EXPECT_TRUE(search::write_cache_file(path, "TEST", 1, stamp, "payload"));
  EXPECT_TRUE(search::read_cache_file(path, "TEST", 1, stamp));
  EXPECT_FALSE(search::read_cache_file(path, "TSET", 1, stamp));
  EXPECT_FALSE(search::read_cache_file(path, "TEST", 2, stamp));
  EXPECT_FALSE(search::read_cache_file(path, "TEST", 1, {6, 77}));
  EXPECT_FALSE(search::read_cache_file(path, "TEST", 1, {5, 78}));
  EXPECT_FALSE(search::read_cache_file(temp / "absent.bin", "TEST", 1, stamp));

  search::Vocabulary vocabulary;
  for (const char* term : {"docker", "ärger", "数据库", "x"}) vocabulary.add(term);
  const std::string bytes = vocabulary.serialize();
  search::Vocabulary restored;
  ASSERT_TRUE(restored.restore(bytes));
  EXPECT_EQ(restored.size(), 4u);
  EXPECT_EQ(restored.find("数据库"), 2u);
  std::vector<std::uint32_t> near;
  restored.within_one_edit("arger", near);
  EXPECT_EQ(near, std::vector<std::uint32_t>{1});
  for (std::size_t cut : {std::size_t{0}, std::size_t{15}, bytes.size() - 1}) {
    EXPECT_FALSE(restored.restore(std::string_view(bytes).substr(0, cut))) << cut;
    EXPECT_EQ(restored.size(), 0u);
  }
  std::string misplaced = bytes;
  misplaced[16] = 1;  // the first entry no longer starts the buffer
  EXPECT_FALSE(restored.restore(misplaced));
}

// The vocabulary's scans skip most words on a few bytes (substrings sixteen
// places at a time, near words on their first and last bytes): they must
// find exactly what checking every word finds, for edits at every place,
// multi-byte letters and needles longer than some words.
TEST(VocabularyScan, FindsWhatCheckingEveryWordFinds) {
  std::vector<std::string> words;
  const std::vector<std::string> stems = {"abcd", "docker", "straße", "καλημέρα", "数据库管", "xy", "q", "tar",
                                          "abdc", "bacd", "acbd", "zbcd", "abcz", "bcd", "abc", "aabcd"};
  for (const std::string& stem : stems) {
    words.push_back(stem);
    for (std::size_t i = 0; i <= stem.size(); ++i) {
      words.push_back(stem.substr(0, i) + "e" + stem.substr(i));  // inserted
      if (i < stem.size()) words.push_back(stem.substr(0, i) + stem.substr(i + 1));  // deleted (bytes)
      if (i + 1 < stem.size()) {
        std::string swapped = stem;
        std::swap(swapped[i], swapped[i + 1]);
        words.push_back(swapped);
      }
    }
    words.push_back(std::string(40, 'w') + stem + "ending");
  }
  search::Vocabulary vocabulary;
  std::vector<std::string> kept;
  for (const std::string& word : words) {
    if (word.empty() || vocabulary.find(word)) continue;
    vocabulary.add(word);
    kept.push_back(word);
  }
  auto wide = [](std::string_view text) {
    std::u32string out;
    std::size_t at = 0;
    while (at < text.size()) out.push_back(base::next_code_point(text, at));
    return out;
  };
  for (const std::string& needle : stems) {
    std::vector<std::uint32_t> near, want_near, inside, want_inside;
    vocabulary.within_one_edit(needle, near);
    vocabulary.containing(needle, inside);
    for (std::uint32_t i = 0; i < kept.size(); ++i) {
      if (search::within_one_edit(std::u32string_view(wide(kept[i])), std::u32string_view(wide(needle)))) {
        want_near.push_back(i);
      }
      if (kept[i].find(needle) != std::string::npos) want_inside.push_back(i);
    }
    EXPECT_EQ(near, want_near) << needle;
    EXPECT_EQ(inside, want_inside) << needle;
  }
}

}  // namespace
