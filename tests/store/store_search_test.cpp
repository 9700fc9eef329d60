// The store's search: hits decided by the exact matcher over the index's
// candidates, the scan that answers when the index cannot, and the index
// following the walked notes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xapian.h>

#include <filesystem>

#include "search/search_results.h"
#include "store/corpus_store.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using search::SearchHit;
using search::Span;
using testing_support::TempDir;

class StoreSearchTest : public ::testing::Test {
 protected:
  CorpusStore& open_plain() {
    auto opened = vault::open_store(dir_ / "v", false);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    store_.emplace(std::move(*opened));
    return *store_;
  }

  void write(std::string_view rel, std::string_view text) { dir_.write("v/" + std::string(rel), text); }

  // Another batch of changes, as the watcher reports it.
  void changed() { store_->suppress()->bump_generation(); }

  std::vector<SearchHit> find(std::string_view query, std::size_t limit = 20, bool include_reference = false) {
    auto hits = store_->search(query, limit, include_reference);
    EXPECT_TRUE(hits) << (hits ? "" : hits.error());
    return hits ? *hits : std::vector<SearchHit>{};
  }

  std::vector<std::string> titles(std::string_view query, std::size_t limit = 20, bool include_reference = false) {
    std::vector<std::string> out;
    for (const SearchHit& hit : find(query, limit, include_reference)) out.push_back(hit.title);
    return out;
  }

  const SearchHit* hit_titled(const std::vector<SearchHit>& hits, std::string_view title) {
    for (const SearchHit& hit : hits) {
      if (hit.title == title) return &hit;
    }
    return nullptr;
  }

  Xapian::rev index_revision() const {
    return Xapian::Database((store_->root() / ".velkin/search").string()).get_revision();
  }

  TempDir dir_;
  std::optional<CorpusStore> store_;
};

using Titles = std::vector<std::string>;

TEST_F(StoreSearchTest, RanksSnippetsAndCodePointSpans) {
  write("a.md", "---\nupdated: 2024-01-05T00:00:00Z\n---\n# Großer Ärger im Café\n\nNothing else.\n");
  write("b.md", "---\nupdated: 2024-01-04T00:00:00Z\n---\n# Kaffee und Kuchen\n\n"
                "Crème brûlée, à la carte: **très** économique.\n");
  write("c.md", "---\nupdated: 2024-01-03T00:00:00Z\n---\n# Ärger later\n\nbody\n");
  write("d.md", "---\nupdated: 2024-01-02T00:00:00Z\n---\n# Shopping\n\nbuy kuchen, then much later kaffee\n");
  write("e.md", "---\nupdated: 2024-01-01T00:00:00Z\naliases: [Container tool]\n---\n# Docker notes\n\nrun images\n");
  CorpusStore& store = open_plain();

  // Rank 0: the span counts code points (ß is two bytes, one code point).
  std::vector<SearchHit> hits = find("ÄRGER");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].title, "Großer Ärger im Café");
  EXPECT_EQ(hits[0].rank, 0);
  EXPECT_EQ(hits[0].spans, (std::vector<Span>{{7, 5}}));
  EXPECT_EQ(hits[0].match_start, 7u);
  EXPECT_EQ(hits[0].match_len, 5u);
  EXPECT_EQ(hits[0].snippet, "Nothing else.");
  EXPECT_EQ(hits[0].kind, "note");
  EXPECT_EQ(hits[1].title, "Ärger later");  // equal rank: newer first

  // Rank 1: both terms in the title, apart.
  hits = find("kuchen kaffee");
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits[0].title, "Kaffee und Kuchen");
  EXPECT_EQ(hits[0].rank, 1);
  EXPECT_EQ(hits[0].spans, (std::vector<Span>{{0, 6}, {11, 6}}));
  // Rank 3: both terms in the body, apart.
  EXPECT_EQ(hits[1].title, "Shopping");
  EXPECT_EQ(hits[1].rank, 3);

  // Rank 2 in an accented body; markers outside the span are dropped.
  hits = find("économique");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].rank, 2);
  EXPECT_EQ(hits[0].snippet, "# Kaffee und Kuchen  Crème brûlée, à la carte: très économique. ");
  EXPECT_EQ(hits[0].spans, (std::vector<Span>{{52, 10}}));
  EXPECT_EQ(hits[0].match_start, 52u);

  // Found by the index only: one term in an alias, the other in the body,
  // or a misspelling. Rank 4 with the fallback snippet.
  hits = find("container images");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].rank, 4);
  EXPECT_EQ(hits[0].snippet, "# Docker notes  run images");
  EXPECT_TRUE(hits[0].spans.empty());
  hits = find("dokcer");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].rank, 4);

  EXPECT_EQ(titles("kuchen kaffee", 1), (Titles{"Kaffee und Kuchen"}));
  ASSERT_NE(store.search_index(), nullptr);
  EXPECT_EQ(store.search_index()->document_count(), 5u);
}

TEST_F(StoreSearchTest, BlankAndPunctuationQueries) {
  write("a.md", "# Wow!!\n\nreally\n");
  write("b.md", "# Plain\n\nwhat?? no!! yes\n");
  CorpusStore& store = open_plain();
  EXPECT_TRUE(find("   ").empty());
  EXPECT_TRUE(find("").empty());
  EXPECT_EQ(store.cache(), nullptr);  // nothing was walked

  // No letter or digit: the scan answers, and only whole-query ranks exist.
  std::vector<SearchHit> hits = find("!!");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].title, "Wow!!");
  EXPECT_EQ(hits[0].rank, 0);
  EXPECT_EQ(hits[1].rank, 2);
  EXPECT_FALSE(store.search_index()->synced_generation.has_value());
}

TEST_F(StoreSearchTest, NonLatinNotesAreFoundByTheirWords) {
  write("ko.md", "# 인사\n\n안녕하세요 세계\n");
  write("zh.md", "# 数据库\n\n管理数据库系统\n");
  write("ar.md", "# تحية\n\nمرحبا بالعالم\n");
  open_plain();
  EXPECT_EQ(titles("세계"), (Titles{"인사"}));
  EXPECT_EQ(titles("数据"), (Titles{"数据库"}));
  EXPECT_EQ(titles("بالعالم"), (Titles{"تحية"}));
  std::vector<SearchHit> hits = find("系统");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].rank, 2);
  EXPECT_EQ(hits[0].snippet, "# 数据库  管理数据库系统 ");
  EXPECT_EQ(hits[0].spans, (std::vector<Span>{{12, 2}}));
}

TEST_F(StoreSearchTest, FolderRulesAndReferenceNotes) {
  dir_.write("v/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
  write("wiki/topic.md", "# Topic\n\nshared word zebra\n");
  write("chats/talk.md", "# Talk\n\nzebra in a chat\n");
  write("trash/old.md", "# Old\n\nzebra thrown away\n");
  write("identity/me.md", "# Me\n\nzebra reference\n");
  open_plain();
  ASSERT_FALSE(store_->unrestricted());
  EXPECT_EQ(titles("zebra"), (Titles{"Topic"}));
  Titles with_reference = titles("zebra", 20, true);
  std::sort(with_reference.begin(), with_reference.end());
  EXPECT_EQ(with_reference, (Titles{"Me", "Topic"}));
  std::vector<SearchHit> hits = find("reference", 20, true);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, "identity/me.md");
}

TEST_F(StoreSearchTest, ChatsAreSearchedInAPlainFolder) {
  write("chats/talk.md", "# Talk\n\nzebra in a chat\n");
  write("Trash/old.md", "# Old\n\nzebra thrown away\n");
  open_plain();
  EXPECT_EQ(titles("zebra"), (Titles{"Talk"}));
}

TEST_F(StoreSearchTest, TheIndexFollowsTheWalk) {
  write("a.md", "# Alpha\n\nfirst text\n");
  write("b.md", "# Beta\n\nsecond text\n");
  CorpusStore& store = open_plain();
  EXPECT_EQ(titles("first").size(), 1u);
  const Xapian::rev indexed = index_revision();

  // The same generation: no second sync.
  EXPECT_EQ(titles("second").size(), 1u);
  EXPECT_EQ(index_revision(), indexed);

  // A file touched without a change of its texts is not indexed again.
  fs::last_write_time(dir_ / "v/a.md", fs::file_time_type::clock::now() + std::chrono::hours(1));
  changed();
  EXPECT_EQ(titles("first").size(), 1u);
  EXPECT_EQ(store.search_index()->synced_generation, store.suppress()->generation());
  EXPECT_EQ(index_revision(), indexed);

  // Only the secure state changed: indexed again, and still found.
  write("a.md", "---\nsecure: true\n---\n# Alpha\n\nfirst text\n");
  changed();
  EXPECT_EQ(titles("first"), (Titles{"Alpha"}));
  EXPECT_GT(index_revision(), indexed);
  {
    Xapian::Database db((store.root() / ".velkin/search").string());
    ASSERT_EQ(db.get_doccount(), 2u);
    std::size_t secure = 0;
    for (auto it = db.postlist_begin(""); it != db.postlist_end(""); ++it) {
      if (db.get_document(*it).get_value(3) == search::encode_u64(1)) ++secure;
    }
    EXPECT_EQ(secure, 1u);
  }

  // Every note gone: the index is emptied.
  fs::remove(dir_ / "v/a.md");
  fs::remove(dir_ / "v/b.md");
  changed();
  EXPECT_TRUE(find("text").empty());
  EXPECT_EQ(store.search_index()->document_count(), 0u);
  EXPECT_EQ(Xapian::Database((store.root() / ".velkin/search").string()).get_doccount(), 0u);
}

TEST_F(StoreSearchTest, AnotherWriterMakesTheScanAnswer) {
  write("a.md", "---\naliases: [Container tool]\n---\n# Notes\n\nrun images\n");
  write("b.md", "# Images\n\ncontainer images explained\n");
  CorpusStore& store = open_plain();
  changed();  // the index has not seen this generation
  ASSERT_NE(store.search_index(), nullptr);  // opened (made) before the other writer takes it

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      Xapian::WritableDatabase holder((store.root() / ".velkin/search").string(), Xapian::DB_OPEN);
      char byte = 'x';
      if (::write(ready[1], &byte, 1) != 1) code = 2;
      if (::read(release[0], &byte, 1) < 0) code = 3;
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  // The scan finds the exact match only: the alias/body split needs the index.
  std::vector<SearchHit> hits = find("container images");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].title, "Images");
  EXPECT_EQ(hits[0].rank, 2);
  EXPECT_FALSE(store.search_index()->synced_generation.has_value());
  ASSERT_NE(store.search_index(), nullptr);

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  // The next search syncs and uses the index again.
  hits = find("container images");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].title, "Notes");
  EXPECT_EQ(hits[1].rank, 4);
  EXPECT_EQ(store.search_index()->synced_generation, store.suppress()->generation());
}

TEST_F(StoreSearchTest, ReadOnlyRootsScan) {
  write("a.md", "# Alpha\n\nfirst text\n");
  auto opened = vault::open_store(dir_ / "v", true);
  ASSERT_TRUE(opened) << opened.error();
  store_.emplace(std::move(*opened));
  EXPECT_EQ(store_->search_index(), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "v/.velkin/search"));
  EXPECT_EQ(titles("FIRST"), (Titles{"Alpha"}));
  EXPECT_EQ(search::serialize_search_results(find("first")).substr(0, 2), "[{");
}

}  // namespace
