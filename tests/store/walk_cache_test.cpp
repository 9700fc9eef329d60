// The persisted walk (.velkin/walk-cache.bin): a damaged, truncated or
// foreign file is never trusted, a warm walk reads only the notes that
// changed, every kind of change between two walks is seen, and nothing of a
// secret note is kept.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/clock.h"
#include "search/search_match.h"
#include "store/corpus_store.h"
#include "store/index_file.h"
#include "store/notes.h"
#include "store/walk_cache.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using store::WalkCacheEntry;
using store::WalkCacheFile;
using store::WalkCacheOwner;
using testing_support::TempDir;

WalkCacheFile sample_walk_cache() {
  WalkCacheFile cache;
  cache.owner = WalkCacheOwner{.device = 7, .inode = 42, .unrestricted = true};
  cache.marks = {.search_digest = 11, .search_fingerprint = 12, .index_hash = 13, .ids_digest = 14};
  WalkCacheEntry plain;
  plain.rel = "Inbox/plan.md";
  plain.key = {.size = 120, .mtime_ns = 1'700'000'000'123'456'789, .ctime_ns = 1'700'000'001'000'000'000,
               .inode = 99, .device = 7};
  plain.readable = true;
  plain.frontmatter_id = "01PLAN";
  plain.lines = {"id: 01PLAN", "aliases: [Roadmap]"};
  plain.meta.title = "Plan";
  plain.meta.snippet = "First line — of the plan";
  plain.meta.folder_id = "Inbox";
  plain.meta.disk_folder_id = "Inbox";
  plain.meta.created_at = 1;
  plain.meta.updated_at = 2;
  plain.meta.pinned = true;
  plain.meta.origin = "Projects";
  plain.frontmatter_text = "area: work";
  WalkCacheEntry unreadable;
  unreadable.rel = "bad.md";
  unreadable.key.size = 3;
  WalkCacheEntry reference = plain;
  reference.rel = "MAP.md";
  reference.reserved = true;
  reference.frontmatter_id.reset();
  reference.meta.origin.reset();
  reference.meta.body_empty = true;
  cache.entries = {plain, unreadable, reference};
  return cache;
}

TEST(WalkCacheFormat, RoundTripsAndRefusesEveryDamage) {
  const WalkCacheFile cache = sample_walk_cache();
  const std::string bytes = store::encode_walk_cache(cache);
  auto back = store::decode_walk_cache(bytes, cache.owner);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries, cache.entries);
  EXPECT_EQ(back->marks, cache.marks);

  // Another vault, another kind of root, a stranger's file.
  for (const WalkCacheOwner& other : {WalkCacheOwner{7, 43, true}, WalkCacheOwner{8, 42, true},
                                      WalkCacheOwner{7, 42, false}}) {
    EXPECT_FALSE(store::decode_walk_cache(bytes, other));
  }
  EXPECT_FALSE(store::decode_walk_cache("", cache.owner));
  EXPECT_FALSE(store::decode_walk_cache(std::string(4096, '\0'), cache.owner));

  // Every truncation, and bytes added at the end.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(store::decode_walk_cache(std::string_view(bytes).substr(0, size), cache.owner)) << size;
  }
  EXPECT_FALSE(store::decode_walk_cache(bytes + "x", cache.owner));

  // Every single flipped bit: refused, or (in the marks, which only ever
  // cause a sync or a parse) read with the entries intact.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      auto read = store::decode_walk_cache(flipped, cache.owner);
      if (read) {
        EXPECT_EQ(read->entries, cache.entries) << at << ":" << bit;
        EXPECT_NE(read->marks, cache.marks);
      }
    }
  }

  // A whole file of another format version, or written by a build whose
  // secret detection differs (the checksum's seed), its checksum made right
  // for it, is refused: what a record says of its note (title, stamps, that
  // it holds no secret) stands only under the rules of what wrote it.
  auto written_by = [&bytes](std::uint32_t version, std::uint64_t seed) {
    std::string out = bytes;
    std::memcpy(out.data() + 8, &version, sizeof version);
    // The checksum covers the header but the marks (bytes 40 to 72) and
    // itself (bytes 88 to 96), then the payload.
    XXH3_state_t state;
    XXH3_64bits_reset_withSeed(&state, seed);
    XXH3_64bits_update(&state, out.data(), 40);
    XXH3_64bits_update(&state, out.data() + 72, 16);
    XXH3_64bits_update(&state, out.data() + 96, out.size() - 96);
    const std::uint64_t sum = XXH3_64bits_digest(&state);
    std::memcpy(out.data() + 88, &sum, sizeof sum);
    return out;
  };
  const std::uint64_t seed = store::walk_cache_seed();
  EXPECT_NE(seed, 0u);
  EXPECT_TRUE(store::decode_walk_cache(written_by(store::kWalkCacheVersion, seed), cache.owner));
  for (std::uint32_t version : {store::kWalkCacheVersion - 1, store::kWalkCacheVersion + 1}) {
    EXPECT_FALSE(store::decode_walk_cache(written_by(version, seed), cache.owner)) << version;
  }
  for (std::uint64_t other : {std::uint64_t{0}, seed + 1}) {
    EXPECT_FALSE(store::decode_walk_cache(written_by(store::kWalkCacheVersion, other), cache.owner)) << other;
  }

  // The marks can be changed in place.
  std::string patched = bytes;
  const store::WalkCacheMarks other{.search_digest = 5, .search_fingerprint = 6, .index_hash = 7, .ids_digest = 8};
  ASSERT_TRUE(store::set_walk_cache_marks(patched, other));
  auto marked = store::decode_walk_cache(patched, cache.owner);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->marks, other);
  EXPECT_EQ(marked->entries, cache.entries);
}

// Every member of search hits, in order.
std::vector<std::string> replies(const std::vector<search::SearchHit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) {
    std::string spans;
    for (const auto& span : hit.spans) spans += std::to_string(span.start) + "+" + std::to_string(span.len) + " ";
    out.push_back(hit.id + "|" + hit.title + "|" + hit.folder_id + "|" + hit.kind + "|" + std::to_string(hit.rank) +
                  "|" + hit.snippet + "|" + std::to_string(hit.match_start) + "|" + std::to_string(hit.match_len) +
                  "|" + spans + "|" + std::to_string(hit.updated_at));
  }
  return out;
}

// A vault opened as a new process would, on a clock far enough ahead that
// every file counts as settled.
class WalkCacheStore : public ::testing::Test {
 protected:
  WalkCacheStore() {
    dir_.write("v/Inbox/plan.md", "---\nid: 01PLAN0000000000000000000A\npinned: true\n---\n# Plan\n\nmilk and bread\n");
    dir_.write("v/Inbox/idea.md", "# Idea\n\nan idea about milk\n");
    dir_.write("v/Projects/alpha.md", "# Alpha\n\nfirst project\n");
    dir_.write("v/Projects/beta.md", "# Beta\n\nsecond project\n");
    dir_.write("v/Projects/delta.md", "---\nsummary: kept\n---\n# Delta\n\nthird project\n");
    dir_.write("v/Board/sketch.excalidraw", "{}");
  }

  CorpusStore open() {
    auto store = vault::open_store(dir_ / "v", false, clock_);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }

  // The listing and every note's texts (bodies read in full).
  struct Seen {
    std::vector<store::FolderMeta> folders;
    std::vector<store::NoteMeta> notes;
    std::map<std::string, std::pair<std::string, bool>> texts;
    bool operator==(const Seen&) const = default;
  };
  Seen seen(CorpusStore& store) {
    auto listing = store.list();
    EXPECT_TRUE(listing) << listing.error();
    store.ensure_bodies();
    Seen out{listing->folders(), listing->notes(), {}};
    for (const auto& [id, text] : store.cache()->texts) out.texts[id] = {text.body, text.secret};
    return out;
  }

  // What a walk without any persisted walk sees.
  Seen seen_fresh() {
    fs::path saved = dir_ / "saved-cache.bin";
    fs::rename(dir_ / "v/.velkin/walk-cache.bin", saved);
    CorpusStore store = open();
    Seen out = seen(store);
    EXPECT_EQ(store.walk_notes_reused(), 0u);
    fs::rename(saved, dir_ / "v/.velkin/walk-cache.bin");
    return out;
  }

  std::string cache_bytes() const { return testing_support::read_file(dir_ / "v/.velkin/walk-cache.bin"); }

  base::FakeClock clock_;
  TempDir dir_;
};

TEST_F(WalkCacheStore, WarmWalkReadsNothingAndAnswersTheSame) {
  CorpusStore cold = open();
  Seen first = seen(cold);
  EXPECT_EQ(cold.walk_notes_read(), 5u);
  EXPECT_EQ(cold.walk_notes_reused(), 0u);
  ASSERT_TRUE(fs::is_regular_file(dir_ / "v/.velkin/walk-cache.bin"));

  CorpusStore warm = open();
  auto listing = warm.list();
  ASSERT_TRUE(listing);
  EXPECT_EQ(warm.walk_notes_read(), 0u);
  EXPECT_EQ(warm.walk_notes_reused(), 5u);
  for (const auto& [id, text] : warm.cache()->texts) EXPECT_FALSE(text.unread_rel.empty()) << id;
  EXPECT_EQ(seen(warm), first);

  // Searches answer the same, warm or cold, through the index and the scan.
  for (std::string_view query : {"milk", "project", "—"}) {
    CorpusStore a = open();
    auto warm_hits = a.search(query, 20, false);
    ASSERT_TRUE(warm_hits) << warm_hits.error();
    fs::remove(dir_ / "v/.velkin/walk-cache.bin");
    CorpusStore b = open();
    auto cold_hits = b.search(query, 20, false);
    ASSERT_TRUE(cold_hits) << cold_hits.error();
    EXPECT_EQ(b.walk_notes_reused(), 0u);
    EXPECT_EQ(replies(*warm_hits), replies(*cold_hits)) << query;
  }
}

TEST_F(WalkCacheStore, WarmSearchLeavesOtherBodiesUnread) {
  { CorpusStore first = open(); ASSERT_TRUE(first.search("milk", 20, false)); }
  // The first search brought the index in line and recorded it; the next
  // process trusts that and reads only the candidates.
  CorpusStore warm = open();
  auto hits = warm.search("milk", 20, false);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 2u);
  EXPECT_EQ(warm.walk_notes_read(), 0u);
  ASSERT_NE(warm.search_index(), nullptr);
  EXPECT_EQ(warm.search_index()->synced_generation, warm.walked_generation());
  // Only the two candidates' bodies were read.
  std::size_t read = 0;
  for (const auto& [id, text] : warm.cache()->texts) read += text.unread_rel.empty() ? 1 : 0;
  EXPECT_EQ(read, 2u);

  // A change since makes the next search bring the index in line again.
  dir_.write("v/Projects/alpha.md", "# Alpha\n\nfirst project, now with milk\n");
  CorpusStore changed = open();
  auto more = changed.search("milk", 20, false);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->size(), 3u);
}

TEST_F(WalkCacheStore, EveryChangeBetweenTwoWalksIsSeen) {
  dir_.write("v/Inbox/old.md", "# Old\n\nabout to go\n");
  {
    CorpusStore first = open();
    seen(first);
    EXPECT_EQ(first.walk_notes_read(), 6u);
  }
  fs::remove(dir_ / "v/Inbox/old.md");

  // Edited with a new size; renamed; replaced by another file of the same
  // size and times (another inode); deleted; made secure.
  dir_.write("v/Inbox/idea.md", "# Idea, longer now\n\nan idea about milk\n");
  fs::rename(dir_ / "v/Projects/beta.md", dir_ / "v/Projects/gamma.md");
  {
    const fs::path alpha = dir_ / "v/Projects/alpha.md";
    struct stat before {};
    ASSERT_EQ(::stat(alpha.c_str(), &before), 0);
    std::string text = testing_support::read_file(alpha);
    text.replace(text.find("first"), 5, "FIRST");
    dir_.write("v/Projects/alpha.new", text);
    const fs::path replacement = dir_ / "v/Projects/alpha.new";
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
    fs::rename(replacement, alpha);
    struct stat after {};
    ASSERT_EQ(::stat(alpha.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_NE(after.st_ino, before.st_ino);
  }
  fs::remove(dir_ / "v/Board/sketch.excalidraw");
  dir_.write("v/Inbox/plan.md", "---\nid: 01PLAN0000000000000000000A\nsecure: true\n---\n# Plan\n\nmilk and bread\n");

  CorpusStore next = open();
  Seen now = seen(next);
  EXPECT_EQ(next.walk_notes_read(), 4u);  // idea, gamma, alpha, plan
  EXPECT_EQ(next.walk_notes_reused(), 1u);  // delta
  EXPECT_EQ(now, seen_fresh());
  std::vector<std::string> titles;
  for (const auto& note : now.notes) titles.push_back(note.title);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Idea, longer now"), titles.end());
  EXPECT_EQ(now.texts.at("01PLAN0000000000000000000A").second, true);
  bool alpha_seen = false;
  for (const auto& [id, text] : now.texts) alpha_seen |= text.first.find("FIRST project") != std::string::npos;
  EXPECT_TRUE(alpha_seen);
  // A deleted note is not listed; one moved away is listed under its new path.
  for (const auto& note : now.notes) {
    EXPECT_NE(note.id, "Board/sketch.excalidraw");
    EXPECT_NE(note.title, "Old");
  }

  // The secure note left nothing of itself in the persisted walk.
  const std::string bytes = cache_bytes();
  EXPECT_EQ(bytes.find("Inbox/plan.md"), std::string::npos);
  EXPECT_EQ(bytes.find("milk and bread"), std::string::npos);
  EXPECT_NE(bytes.find("Projects/gamma.md"), std::string::npos);
}

// The ids a warm walk takes from the persisted walk stand only while the
// note index file is the one that walk left: one rewritten since, by another
// program or by hand, is read and heeded as a walk without the cache would.
TEST_F(WalkCacheStore, NoteIndexRewrittenSinceTheLastWalkIsHeeded) {
  const fs::path index_file = dir_ / "v/.velkin/index.json";
  struct Case {
    std::string_view name;
    std::function<void(store::NoteIndex&)> edit;  // none: the file is left alone
    std::string_view idea_id;                       // "" for the id the last walk gave it
  };
  const std::vector<Case> cases{
      {"untouched", nullptr, ""},
      {"same ids, other bytes", [](store::NoteIndex& index) { index.emplace("01GONE000000000000000000AA", "gone.md"); },
       ""},
      {"another id for a note",
       [](store::NoteIndex& index) {
         std::erase_if(index, [](const auto& item) { return item.second == "Inbox/idea.md"; });
         index.emplace("01IDEA000000000000000000AA", "Inbox/idea.md");
       },
       "01IDEA000000000000000000AA"},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "v/.velkin/walk-cache.bin");
    std::string idea_before;
    {
      CorpusStore first = open();
      seen(first);
      for (const auto& [id, rel] : first.note_index()) {
        if (rel == "Inbox/idea.md") idea_before = id;
      }
    }
    ASSERT_FALSE(idea_before.empty());
    if (c.edit) {
      auto index = store::parse_index_file(testing_support::read_file(index_file));
      ASSERT_TRUE(index);
      c.edit(*index);
      testing_support::write_file(index_file, store::render_index_file(*index));
    }
    const std::string index_bytes = testing_support::read_file(index_file);
    const Seen expected = seen_fresh();
    testing_support::write_file(index_file, index_bytes);

    CorpusStore warm = open();
    const Seen now = seen(warm);
    EXPECT_EQ(warm.walk_notes_reused(), 5u) << c.name;
    EXPECT_EQ(now, expected) << c.name;
    const std::string want = c.idea_id.empty() ? idea_before : std::string(c.idea_id);
    EXPECT_TRUE(now.texts.contains(want)) << c.name;
    ASSERT_TRUE(warm.note_index().contains(want)) << c.name;
    EXPECT_EQ(warm.note_index().at(want), "Inbox/idea.md") << c.name;
    // The next process finds the index in line again and leaves it be.
    const std::string settled = testing_support::read_file(index_file);
    CorpusStore again = open();
    EXPECT_EQ(seen(again), expected) << c.name;
    EXPECT_EQ(testing_support::read_file(index_file), settled) << c.name;
  }
}

TEST_F(WalkCacheStore, DamagedOrForeignCacheIsIgnoredAndRewritten) {
  { CorpusStore first = open(); seen(first); }
  const std::string good = cache_bytes();
  const Seen expected = seen_fresh();

  const std::vector<std::string> damaged{
      good.substr(0, good.size() / 2), good.substr(0, 10), std::string(good.size(), 'x'),
      [&] {
        std::string flipped = good;
        flipped[flipped.size() - 3] ^= 0x20;
        return flipped;
      }(),
      [&] {
        // The same entries under the previous format version.
        std::string older = good;
        const std::uint32_t version = store::kWalkCacheVersion - 1;
        std::memcpy(older.data() + 8, &version, sizeof(version));
        return older;
      }(),
  };
  for (const std::string& bytes : damaged) {
    testing_support::write_file(dir_ / "v/.velkin/walk-cache.bin", bytes);
    CorpusStore store = open();
    EXPECT_EQ(seen(store), expected);
    EXPECT_EQ(store.walk_notes_reused(), 0u);
    EXPECT_EQ(cache_bytes(), good);  // written whole again
  }

  // A copy of the vault, cache and all, is another vault.
  fs::copy(dir_ / "v", dir_ / "copy", fs::copy_options::recursive);
  auto copy = vault::open_store(dir_ / "copy", false, clock_);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->list());
  EXPECT_EQ(copy->walk_notes_reused(), 0u);
  EXPECT_EQ(copy->walk_notes_read(), 5u);
}

TEST_F(WalkCacheStore, NothingIsKeptOfSecretShapedNotesOrRecentChanges) {
  dir_.write("v/Inbox/keys.md",
             "# Keys\n\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n-----END RSA PRIVATE KEY-----\n");
  { CorpusStore first = open(); seen(first); }
  std::string bytes = cache_bytes();
  EXPECT_EQ(bytes.find("Inbox/keys.md"), std::string::npos);
  EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos);
  CorpusStore warm = open();
  seen(warm);
  EXPECT_EQ(warm.walk_notes_read(), 1u);  // read again by every walk
  EXPECT_EQ(warm.walk_notes_reused(), 5u);

  // Notes changed within the settling time are read again next time.
  clock_.set_wall(base::WallTime(std::chrono::system_clock::now()));
  fs::remove(dir_ / "v/.velkin/walk-cache.bin");
  { CorpusStore recent = open(); seen(recent); }
  CorpusStore again = open();
  seen(again);
  EXPECT_EQ(again.walk_notes_reused(), 0u);
}

// A note taken from its persisted record is known free of secrets only
// while it is the very file the record was made from: one made secure or
// secret-shaped after the walk (even by a file of the same size and times)
// is tested again when its body is read, and kept from remote models.
TEST_F(WalkCacheStore, NoteTurnedSecretAfterTheWalkIsFlaggedWhenRead) {
  const std::string token = "ghp_" + std::string(20, 'a');
  struct Case {
    std::string_view name;
    std::string_view title;      // of the note before the change
    std::string_view rel;
    std::string text;            // written after the warm walk
    bool same_size_and_times;    // a new file in its place with the old size (padded) and times
  };
  const std::vector<Case> cases = {
      {"marked secure", "Plan", "v/Inbox/plan.md",
       "---\nid: 01PLAN0000000000000000000A\nsecure: true\n---\n# Plan\n\nmilk and bread\n", false},
      {"secret-shaped", "Idea", "v/Inbox/idea.md", "# Idea\n\nan idea: " + token + "\n", false},
      {"same size and times", "Delta", "v/Projects/delta.md", "# Delta\n\n" + token + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "v/.velkin/walk-cache.bin");
    { CorpusStore first = open(); seen(first); }
    CorpusStore warm = open();
    auto listing = warm.list();
    ASSERT_TRUE(listing);
    ASSERT_EQ(warm.walk_notes_read(), 0u);
    std::string id;
    for (const auto& note : listing->notes()) {
      if (note.title == c.title) id = note.id;
    }
    ASSERT_FALSE(id.empty());
    // Before the change, the note is read and sent as it is.
    const fs::path file = dir_ / c.rel;
    const std::string before_text = testing_support::read_file(file);
    {
      CorpusStore other = open();
      ASSERT_TRUE(other.list());
      EXPECT_TRUE(other.notes().read_for_ai(id, false));
    }

    if (c.same_size_and_times) {
      ASSERT_LT(c.text.size(), before_text.size());
      std::string padded = c.text;
      padded.insert(padded.size() - 1, before_text.size() - padded.size(), ' ');
      struct stat before {};
      ASSERT_EQ(::stat(file.c_str(), &before), 0);
      const fs::path replacement = file.string() + ".new";
      testing_support::write_file(replacement, padded);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
      fs::rename(replacement, file);
    } else {
      dir_.write(std::string(c.rel), c.text);
    }

    warm.ensure_bodies();
    const auto& texts = warm.cache()->texts;
    auto text = texts.find(id);
    ASSERT_NE(text, texts.end());
    EXPECT_TRUE(text->second.secret);
    auto sent = warm.notes().read_for_ai(id, false);
    EXPECT_FALSE(sent);
    dir_.write(std::string(c.rel), before_text);
  }
}

// A vault of more folders than the walk holds handles for at once: its
// files are stated in several rounds, and a change in the first or the last
// is seen as anywhere else.
TEST(WalkCacheManyFolders, ChangesInEveryRoundOfStatsAreSeen) {
  base::FakeClock clock;
  TempDir dir;
  constexpr int kFolders = 300;
  auto rel = [](int i) { return fmt::format("v/f{:03}/n.md", i); };
  for (int i = 0; i < kFolders; ++i) dir.write(rel(i), fmt::format("# Note {}\n\nbody {}\n", i, i));
  // Notes of the root before and after all its folders: the root's files
  // span the rounds.
  dir.write("v/a.md", "# First\n\nat the root\n");
  dir.write("v/z.md", "# Last\n\nat the root\n");
  constexpr std::size_t kNotes = kFolders + 2;
  auto open = [&] {
    auto store = vault::open_store(dir / "v", false, clock);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  };
  auto titles = [](CorpusStore& store) {
    auto listing = store.list();
    EXPECT_TRUE(listing) << listing.error();
    std::vector<std::string> out;
    for (const auto& note : listing->notes()) out.push_back(note.title);
    std::sort(out.begin(), out.end());
    return out;
  };
  { CorpusStore cold = open(); EXPECT_EQ(titles(cold).size(), kNotes); }
  {
    CorpusStore warm = open();
    titles(warm);
    EXPECT_EQ(warm.walk_notes_read(), 0u);
    EXPECT_EQ(warm.walk_notes_reused(), kNotes);
  }
  dir.write(rel(kFolders - 1), "# Changed late\n\nbody\n");
  dir.write(rel(0), "# Changed early\n\nbody\n");
  CorpusStore next = open();
  const std::vector<std::string> now = titles(next);
  EXPECT_EQ(next.walk_notes_read(), 2u);
  EXPECT_NE(std::find(now.begin(), now.end(), "Changed late"), now.end());
  EXPECT_NE(std::find(now.begin(), now.end(), "Changed early"), now.end());
}

}  // namespace
