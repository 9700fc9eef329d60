// The action journal: appending, reading and pruning, alone and with other
// writers working on the same vault at once.
#include "store/journal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "base/clock.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

// Milliseconds in a day: 24 * 60 * 60 * 1000.
constexpr std::int64_t kDayMs = 86'400'000;

// Throws because a function that returns a store can't use gtest's ASSERT_ macros; gtest reports
// the exception as a failed test.
CorpusStore open_store(const fs::path& root) {
  auto store = CorpusStore::open(root, store::RootProfile{});
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "v");
    store.emplace(open_store(dir / "v"));
    // Pruning and entry() must read the same fake time, or the ages in the tests would drift with
    // the real date.
    store->set_clock(clock);
  }
  std::string text() const { return dir.read("v/.velkin/brain-journal.jsonl"); }
  std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
  }
  // Turns an age into a timestamp: 40 days gives now minus 3,456,000,000 ms. The doubled braces
  // are fmt's way to print a single one.
  std::string entry(std::string_view id, std::string_view status, std::int64_t age_days) {
    return fmt::format(R"({{"id":"{}","status":"{}","ts":{}}})", id, status, now_ms() - age_days * kDayMs);
  }

  TempDir dir;
  base::FakeClock clock;
  // An optional, so that it can be filled in SetUp once the folder exists.
  std::optional<CorpusStore> store;
};

TEST_F(Journal, AppendTrimsAndRepairsTheLastLine) {
  EXPECT_EQ(store->journal().read().value(), "");
  dir.write("v/.velkin/brain-journal.jsonl", R"({"id":"a"})");
  // The file on disk lacks its last newline, so append must add one first or the two entries would
  // share a line. Spaces, tabs and the newline round the new entry are trimmed. An entry of spaces
  // alone becomes an empty line, and text that isn't JSON is accepted.
  ASSERT_TRUE(store->journal().append("  {\"id\":\"b\"}\t \n"));
  ASSERT_TRUE(store->journal().append("   "));
  ASSERT_TRUE(store->journal().append("not json at all"));
  EXPECT_EQ(text(), "{\"id\":\"a\"}\n{\"id\":\"b\"}\n\nnot json at all\n");
  EXPECT_EQ(store->journal().read().value(), text());
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/brain-journal.jsonl.lock"));
}

TEST_F(Journal, OneAppendIsOneLine) {
  ASSERT_TRUE(store->journal().append(R"({"id":"a"})"));
  // A line break inside the entry is refused, even a lone carriage return, since it could pass for
  // a second entry. The newline at the end in the test above is different: trimming removes it.
  for (std::string_view forged : {"{\"id\":\"a\"}\n{\"id\":\"x\",\"status\":\"proposed\"}", "a\rb"}) {
    EXPECT_EQ(store->journal().append(forged).error(), "a journal entry must be a single line");
  }
  EXPECT_EQ(text(), "{\"id\":\"a\"}\n");
}

TEST_F(Journal, GuardsRefuseWritesButNotReads) {
  ASSERT_TRUE(store->journal().append(R"({"id":"a"})"));
  store->set_read_only(true);
  const std::string refusal = "this vault is connected read-only — allow writes in Settings → Location first";
  EXPECT_EQ(store->journal().append(R"({"id":"b"})").error(), refusal);
  EXPECT_EQ(store->journal().prune(0).error(), refusal);
  EXPECT_EQ(store->journal().read().value(), "{\"id\":\"a\"}\n");
}

TEST_F(Journal, PruneDecidesEachActionByItsLastLine) {
  // Each line tests one rule. Lines without an id (plain text, the empty line, the object with no
  // id, the array) are kept. Both kept-proposal lines stay, although one is 400 days old and
  // applied, because the last line for that id is a proposal.
  const std::vector<std::string> lines = {
      entry("old-done", "applied", 60),   // decided by its last line below
      entry("kept-proposal", "applied", 400),
      "plain text survives",
      "",
      R"({"id":"string-ts","status":"applied","ts":"123"})",
      R"({"id":"fraction-ts","status":"applied","ts":1.5})",
      R"({"id":"huge-ts","status":"applied","ts":18446744073709551615})",
      R"({"id":"proposal-bad-ts","status":"proposed","ts":"x"})",
      R"({"status":"applied","ts":0})",
      R"(["id","x"])",
      entry("kept-proposal", "proposed", 300),
      entry("old-done", "dismissed", 40),
      entry("fresh", "applied", 1),
  };
  std::string file;
  // Written with CRLF, while the expected text has plain newlines: a prune that drops something
  // rewrites the lines it keeps.
  for (const auto& line : lines) file += line + "\r\n";
  dir.write("v/.velkin/brain-journal.jsonl", file);

  // Keeping 45 days keeps old-done (its last line is 40 days old).
  auto kept = store->journal().prune(45);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, 3u);  // string-ts, fraction-ts, huge-ts count as time 0
  // The pattern matches the three applied ids ending in -ts, but not proposal-bad-ts, whose status
  // is proposed.
  EXPECT_EQ(text().find("-ts\",\"status\":\"applied\""), std::string::npos);

  // The last old-done line is 40 days old, past the 30 now kept, so the id goes as a whole; fresh,
  // at 1 day, stays.
  auto pruned = store->journal().prune(30);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 2u);  // both old-done lines, whatever the first one's age
  const std::vector<std::string> expected = {
      entry("kept-proposal", "applied", 400),
      "plain text survives",
      "",
      R"({"id":"proposal-bad-ts","status":"proposed","ts":"x"})",
      R"({"status":"applied","ts":0})",
      R"(["id","x"])",
      entry("kept-proposal", "proposed", 300),
      entry("fresh", "applied", 1),
  };
  std::string want;
  for (const auto& line : expected) want += line + "\n";
  EXPECT_EQ(text(), want);
}

TEST_F(Journal, PruneWithoutDropsDoesNotWrite) {
  EXPECT_EQ(store->journal().prune(0).value(), 0u);  // no journal yet
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/brain-journal.jsonl"));
  ASSERT_TRUE(store->journal().append(entry("p", "proposed", 900)));
  auto path = dir / "v/.velkin/brain-journal.jsonl";
  // Moved two hours back so that a rewrite would show even where file times are coarse.
  auto mtime = fs::last_write_time(path) - std::chrono::hours(2);
  fs::last_write_time(path, mtime);
  EXPECT_EQ(store->journal().prune(0).value(), 0u);
  EXPECT_EQ(fs::last_write_time(path), mtime);

  ASSERT_TRUE(store->journal().append(entry("d", "applied", 2)));
  EXPECT_EQ(store->journal().prune(1).value(), 1u);
  // This line makes p's last status applied, so the 900-day proposal before it loses its
  // protection and both lines go.
  ASSERT_TRUE(store->journal().append(entry("p", "applied", 2)));
  EXPECT_EQ(store->journal().prune(0).value(), 2u);
  EXPECT_EQ(text(), "");  // everything dropped: an empty file
}

// Several writers (separate stores, as separate processes would be) append
// and prune at once: the lock file keeps every append and no line is torn.
TEST(JournalConcurrency, AppendsAndPrunesInterleaveSafely) {
  TempDir dir;
  fs::create_directories(dir / "v");
  constexpr int kWriters = 4;
  constexpr int kLines = 15;
  std::vector<CorpusStore> stores;
  // One store more than there are writers, five in all: the last one does the pruning. They are
  // opened before the threads start, so the vector never moves while in use.
  for (int w = 0; w <= kWriters; ++w) stores.push_back(open_store(dir / "v"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, w] {
      CorpusStore& store = stores[w];
      for (int i = 0; i < kLines; ++i) {
        // A proposal keeps its line through every prune.
        if (!store.journal().append(fmt::format(R"({{"id":"w{}-{}","status":"proposed","ts":0}})", w, i))) ++failures;
        if (!store.journal().append(fmt::format(R"({{"id":"old{}-{}","status":"applied","ts":0}})", w, i))) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    CorpusStore& store = stores[kWriters];
    for (int i = 0; i < 20; ++i) {
      if (!store.journal().prune(1)) ++failures;
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  CorpusStore& store = stores[0];
  // Applied lines may have been appended after the pruning thread's last pass. This prune drops
  // them, leaving the 4 * 15 = 60 proposals.
  ASSERT_TRUE(store.journal().prune(1));
  auto text = store.journal().read().value();
  std::set<std::string> seen;
  // A torn line would appear here as an unknown entry or a missing one, so the count and the
  // lookups below catch both.
  for (auto line : store::split_lines(text)) seen.emplace(line);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLines; ++i) {
      EXPECT_TRUE(seen.contains(fmt::format(R"({{"id":"w{}-{}","status":"proposed","ts":0}})", w, i)));
    }
  }
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/brain-journal.jsonl.lock"));
}

}  // namespace
