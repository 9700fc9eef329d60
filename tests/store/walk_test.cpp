// The walk of a vault root: listing records, note ids and the index cache,
// what is skipped, the walk cache, lookups, and the records' JSON forms.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "base/json.h"
#include "base/ulid.h"
#include "store/corpus_store.h"
#include "store/index_file.h"
#include "store/note_meta.h"
#include "store/walk.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using store::EntryKind;
using store::NoteMeta;
using testing_support::TempDir;

// Returns a pointer into the given vector, or null when no title matches; the first of several
// equal titles wins. The pointer lives only as long as the vector, so a caller that passes a
// temporary listing has to copy what it needs within the same statement.
const NoteMeta* find_note(const std::vector<NoteMeta>& notes, std::string_view title) {
  for (const auto& note : notes) {
    if (note.title == title) return &note;
  }
  return nullptr;
}

// Keeps the order of the listing, so comparing the result with a literal list checks the order of
// the folders as well as their ids.
std::vector<std::string> folder_ids(const std::vector<store::FolderMeta>& folders) {
  std::vector<std::string> ids;
  for (const auto& folder : folders) ids.push_back(folder.id);
  return ids;
}

std::vector<std::string> titles(const std::vector<NoteMeta>& notes) {
  std::vector<std::string> out;
  for (const auto& note : notes) out.push_back(note.title);
  return out;
}

// Uses EXPECT rather than ASSERT because an ASSERT macro can only return from a void function. A
// failed listing is recorded as a test failure and replaced by an empty one, so the caller goes on
// and must check before it dereferences a note.
store::Listing must_list(CorpusStore& store) {
  auto listing = store.list();
  EXPECT_TRUE(listing) << listing.error();
  return listing ? std::move(*listing) : store::Listing{};
}

TEST(Walk, PlainFolderRecordsAndWhatIsSkipped) {
  TempDir dir;
  // Both stamp forms are covered: the full one gives 1704164645000 ms, and the bare date
  // 2024-02-01 is read as midnight UTC, 1706745600000 ms. The origin is set here to show that it
  // is dropped for a note outside Archive and Trash.
  dir.write("v/Projects/plan.md",
            "---\nid: PLAN\ncreated: 2024-01-02T03:04:05Z\nupdated: 2024-02-01\npinned: true\norigin: X\n"
            "aliases: [Roadmap]\n---\n\n# Plan\n\nFirst line of the plan.\n");
  dir.write("v/Projects/sketch.excalidraw", "{}");
  dir.write("v/Projects/photo.png", "png");
  // The extension is matched by case: with ".MD" this is listed as a plain file, so its name
  // serves as title and id and its text is not parsed for a heading.
  dir.write("v/Notes.MD", "upper-case extension");
  // A body of nothing but white space counts as empty, and with no heading to take a title from
  // the note becomes "Untitled".
  dir.write("v/empty.md", "  \n");
  dir.write("v/.hidden.md", "# hidden");
  dir.write("v/.git/config", "x");
  dir.write("v/.obsidian/app.json", "{}");
  dir.write("v/.DS_Store", "x");
  dir.write("v/Projects/plan.md.lock", "4242\n");    // a writer's lock beside its note
  dir.write("v/Projects/coming.md.lock", "4242\n");  // a lock taken before its note exists
  dir.write("v/yarn.lock", "# a real file that happens to end in .lock\n");
  dir.write("v/Trash/old.md", "---\nid: OLD\norigin: Projects\n---\n# Old\n");
  // Both links lead to things the walk already reaches by their real path. "Plan" therefore has to
  // appear once below, and neither link may add a folder or a note.
  fs::create_directory_symlink(dir / "v/Projects", dir / "v/link-to-projects");
  fs::create_symlink(dir / "v/Projects/plan.md", dir / "v/link.md");

  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();
  store::Listing listing = must_list(*store);

  // The test itself makes only Projects and Trash among these; the others have to be there for a
  // plain vault regardless.
  EXPECT_EQ(folder_ids(listing.folders()), (std::vector<std::string>{"Archive", "Board", "Inbox", "Projects",
                                                                     "Secure notes", "Storage", "Trash", "Vault"}));
  // Most of these files carry no update stamp of their own, so their order in the listing is not
  // fixed by the test. Sorting the titles leaves just the question of which entries are present.
  std::vector<std::string> listed = titles(listing.notes());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed,
            (std::vector<std::string>{"Notes.MD", "Old", "Plan", "Untitled", "photo.png", "sketch", "yarn.lock"}));

  const NoteMeta* plan = find_note(listing.notes(), "Plan");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->id, "PLAN");
  EXPECT_EQ(plan->snippet, "First line of the plan.");
  EXPECT_EQ(plan->folder_id, "Projects");
  EXPECT_EQ(plan->disk_folder_id, "Projects");
  EXPECT_EQ(plan->created_at, 1704164645000);
  EXPECT_EQ(plan->updated_at, 1706745600000);
  EXPECT_TRUE(plan->pinned);
  EXPECT_FALSE(plan->origin);  // only inside Archive or Trash
  EXPECT_EQ(plan->aliases.front(), "Roadmap");
  EXPECT_EQ(listing.notes().front().id, "PLAN");  // pinned first

  EXPECT_EQ(find_note(listing.notes(), "Old")->origin, std::optional<std::string>("Projects"));
  EXPECT_TRUE(find_note(listing.notes(), "Untitled")->body_empty);

  const NoteMeta* board = find_note(listing.notes(), "sketch");
  EXPECT_EQ(board->kind, EntryKind::Board);
  // An entry that is not a note has no frontmatter id, so its path relative to the vault root
  // serves as the id.
  EXPECT_EQ(board->id, "Projects/sketch.excalidraw");
  const NoteMeta* upper = find_note(listing.notes(), "Notes.MD");
  EXPECT_EQ(upper->kind, EntryKind::File);
  EXPECT_EQ(upper->id, "Notes.MD");
  EXPECT_EQ(upper->folder_id, "");
}

// A note without an id is given a ULID that lives in the index cache alone. The test follows that
// id through a second store, an unchanged walk and the loss of the cache.
TEST(Walk, IdsStayStableThroughTheIndexCache) {
  TempDir dir;
  dir.write("v/a.md", "# A");
  std::string first_id;
  {
    // The scope destroys the store before the next one is opened, so the second store can only
    // learn the id from disk and not from a walk held in memory.
    auto store = vault::open_store(dir / "v", false);
    ASSERT_TRUE(store);
    auto listing = must_list(*store);
    first_id = find_note(listing.notes(), "A")->id;
    EXPECT_TRUE(base::is_ulid(first_id));
    EXPECT_EQ(store->note_index(), (store::NoteIndex{{first_id, "a.md"}}));
  }
  auto cache_text = testing_support::read_file(dir / "v/.velkin/index.json");
  // Doubled braces are how fmt writes a literal brace; the single pair inside the quotes takes the
  // id. The comparison pins the exact layout of the file, including the missing newline at its
  // end.
  EXPECT_EQ(cache_text,
            fmt::format("{{\n  \"version\": 1,\n  \"notes\": {{\n    \"{}\": \"a.md\"\n  }}\n}}", first_id));
  // The walk never writes ids into notes.
  EXPECT_EQ(dir.read("v/a.md"), "# A");
  {
    auto store = vault::open_store(dir / "v", false);
    ASSERT_TRUE(store);
    EXPECT_EQ(find_note(must_list(*store).notes(), "A")->id, first_id);
  }
  // A walk that changes nothing leaves the cache file alone.
  fs::last_write_time(dir / "v/.velkin/index.json", fs::file_time_type{});
  {
    auto store = vault::open_store(dir / "v", false);
    must_list(*store);
    EXPECT_EQ(fs::last_write_time(dir / "v/.velkin/index.json"), fs::file_time_type{});
  }
  // With the cache gone nothing on disk remembers the old id, so the note gets a new ULID.
  // Anything that referred to the note by the old id would no longer find it.
  fs::remove_all(dir / "v/.velkin");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  std::string fresh = find_note(must_list(*store).notes(), "A")->id;
  EXPECT_TRUE(base::is_ulid(fresh));
  EXPECT_NE(fresh, first_id);
}

// When several notes claim one id, the claim goes to one of them and each of the others needs a
// different id. A copy that the cache already knows keeps its cached id, and one it does not know
// gets a new ULID.
TEST(Walk, CopiedNotesSharingAnIdKeepTheirOwn) {
  TempDir dir;
  const std::string twin = "---\nid: SAME\n---\n# {}\n";
  // The pattern is a std::string and not a compile-time constant, so fmt::runtime is needed to get
  // past the compile-time format check.
  dir.write("v/a.md", fmt::format(fmt::runtime(twin), "A"));
  dir.write("v/b.md", fmt::format(fmt::runtime(twin), "B"));
  dir.write("v/c.md", fmt::format(fmt::runtime(twin), "C"));
  // The cache gave b.md an id of its own before; c.md has none there.
  dir.write("v/.velkin/index.json", R"({"version":1,"notes":{"SAME":"a.md","B-OWN":"b.md"}})");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  auto listing = must_list(*store);
  ASSERT_EQ(listing.notes().size(), 3u);
  EXPECT_EQ(find_note(listing.notes(), "A")->id, "SAME");  // its path sorts first
  EXPECT_EQ(find_note(listing.notes(), "B")->id, "B-OWN");
  std::string c_id = find_note(listing.notes(), "C")->id;
  EXPECT_TRUE(base::is_ulid(c_id));
  EXPECT_EQ(store->note_index(), (store::NoteIndex{{"SAME", "a.md"}, {"B-OWN", "b.md"}, {c_id, "c.md"}}));
}

// A listing is served from the last walk until the generation in the suppress object differs from
// the one that walk recorded. Changing files on disk is not enough by itself; either
// bump_generation or mark has to be called.
TEST(Walk, CacheIsReusedUntilTheGenerationMoves) {
  TempDir dir;
  dir.write("v/a.md", "# A");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  store::Listing first = must_list(*store);
  EXPECT_EQ(first.notes().size(), 1u);
  dir.write("v/b.md", "# B");
  EXPECT_EQ(must_list(*store).notes().size(), 1u);  // nothing told the store yet
  store->suppress()->bump_generation();             // the watcher saw a batch
  EXPECT_EQ(must_list(*store).notes().size(), 2u);
  EXPECT_EQ(first.notes().size(), 1u);  // a listing already handed out stays as it was
  // One bump has happened so far, and the walk made after it recorded that generation.
  EXPECT_EQ(store->walked_generation(), 1u);
  dir.write("v/c.md", "# C");
  store->suppress()->mark(dir / "v/c.md");  // the store's own write
  EXPECT_EQ(must_list(*store).notes().size(), 3u);
}

// A vault with a tavrin.json is divided into zones by its top folders. Here wiki, storage and
// archive are listed, identity and MAP.md are held back as reserved, and notes/ is left out
// altogether.
TEST(Walk, ContractVaultZonesAndFolders) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  dir.write("v/wiki/Projects/p.md", "# P");
  // The shelf decides where this note is shown: "Reading" turns up among the folders although no
  // such directory exists, while wiki/_inbox does not turn up.
  dir.write("v/wiki/_inbox/i.md", "---\nid: I\nshelf: [Reading]\n---\n# I\n");
  dir.write("v/storage/excalidraw/b.excalidraw", "{}");
  dir.write("v/storage/doc.pdf", "%PDF");
  dir.write("v/archive/old.md", "---\nid: OLD\norigin: wiki/Projects\n---\n# Old\n");
  dir.write("v/identity/me.md", "# Me");
  dir.write("v/MAP.md", "# Map");
  dir.write("v/notes/x.md", "# Elsewhere");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();
  auto listing = must_list(*store);

  EXPECT_EQ(folder_ids(listing.folders()),
            (std::vector<std::string>{"Archive", "Reading", "Storage", "storage/excalidraw", "wiki", "wiki/Projects"}));
  for (const auto& folder : listing.folders()) {
    if (folder.id == "storage/excalidraw") {
      // The parent id follows the path on disk, in lower case. It is a different string from
      // "Storage", the folder under which doc.pdf is shown.
      EXPECT_EQ(folder.parent_id, std::optional<std::string>("storage"));
    } else if (folder.id == "Reading" || folder.id == "Storage") {
      EXPECT_FALSE(folder.parent_id);  // added for notes shown there
    } else if (folder.id == "wiki/Projects") {
      EXPECT_EQ(folder.name, "Projects");
    }
  }
  std::vector<std::string> listed = titles(listing.notes());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"I", "Old", "P", "b", "doc.pdf"}));
  EXPECT_EQ(find_note(listing.notes(), "doc.pdf")->folder_id, "Storage");
  EXPECT_EQ(find_note(listing.notes(), "b")->folder_id, "storage/excalidraw");
  EXPECT_EQ(find_note(listing.notes(), "Old")->folder_id, "Archive");
  EXPECT_EQ(find_note(listing.notes(), "Old")->origin, std::optional<std::string>("wiki/Projects"));

  // Reserved notes are searched, never listed; the zone Other is neither.
  const auto& reserved = store->cache()->reserved_notes;
  // These are identity/me.md and MAP.md. Neither has a frontmatter id, so their texts are keyed by
  // path, which is what the next two checks look up.
  ASSERT_EQ(reserved.size(), 2u);
  EXPECT_EQ(store->cache()->texts.count("identity/me.md"), 1u);
  EXPECT_EQ(store->cache()->texts.count("MAP.md"), 1u);
  // Without frontmatter the body is the whole file, so an exact comparison is enough to show that
  // notes/x.md was not taken in for searching under any key.
  for (const auto& [key, text] : store->cache()->texts) EXPECT_NE(text.body, "# Elsewhere") << key;
}

// Three sort keys are exercised in turn: pinned notes first, then the newest update, then the id.
// "Old pinned" from 2020 thus comes before "New" from 2024, and the two notes of 2022 are settled
// by A before B.
TEST(Walk, SortOrderAndSecretMarks) {
  TempDir dir;
  dir.write("v/old-pinned.md", "---\nupdated: 2020-01-01T00:00:00Z\npinned: true\n---\n# Old pinned\n");
  dir.write("v/new.md", "---\nupdated: 2024-01-01T00:00:00Z\n---\n# New\n");
  dir.write("v/tie-b.md", "---\nid: B\nupdated: 2022-01-01T00:00:00Z\n---\n# Tie B\n");
  dir.write("v/tie-a.md", "---\nid: A\nupdated: 2022-01-01T00:00:00Z\nsecureContext: true\n---\n# Tie A\n");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  EXPECT_EQ(titles(must_list(*store).notes()), (std::vector<std::string>{"Old pinned", "New", "Tie A", "Tie B"}));
  // Texts are keyed by note id. The mark comes from secureContext in the frontmatter and stays
  // false where that field is absent.
  EXPECT_TRUE(store->cache()->texts.at("A").secret);
  EXPECT_FALSE(store->cache()->texts.at("B").secret);
}

TEST(Walk, NotesUpdatedTogetherAreListedInTheBytesOrderOfTheirIds) {
  // Ids sharing their first eight or sixteen bytes (as ULIDs made in one
  // walk do), ids that start others, and ids past sixteen bytes that differ
  // late.
  const std::vector<std::string> ids = {
      "01MA4FRQWF1TAB7TK73WRYQ4F3", "01MA4FRQWF0K3K6SP20WCMJY57", "01MA4FRQWF0K3K6SP20WCMJY56", "ABCDEFGHIJKLMNOPR",
      "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOA", "ABCDEFGHI", "ABCDEFGH0", "ABCDEFGH",
      "AB", "AA", "A", "a", "Z", "0"};
  TempDir dir;
  // File names follow the order of the list above, which is not sorted: n00.md holds an id
  // starting "01MA", while "0" is in n15.md. The order in which files are found therefore cannot
  // pass for the order of ids.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    dir.write(fmt::format("v/n{:02}.md", i), fmt::format("---\nid: {}\nupdated: 2022-01-01T00:00:00Z\n---\n# {}\n", ids[i], ids[i]));
  }
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  std::vector<std::string> expected = ids;
  // std::string compares bytes as unsigned values and puts a prefix before anything longer. So "0"
  // comes first, then the id ending in 56, and "Z" comes before "a", which is last.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed;
  for (const NoteMeta& note : must_list(*store).notes()) listed.push_back(note.id);
  EXPECT_EQ(listed, expected);
}

TEST(Walk, UnreadableFolderFailsTheListing) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  TempDir dir;
  dir.write("v/ok.md", "# ok");
  dir.write("v/closed/x.md", "# x");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  // The folder is closed only after the store has opened, so the error has to come from the
  // listing. The result must be a failure and not a listing that silently lacks closed/x.md.
  fs::permissions(dir / "v/closed", fs::perms::none);
  auto listing = store->list();
  ASSERT_FALSE(listing);
  // Only the start of the message is compared; what follows the colon is left open.
  EXPECT_TRUE(listing.error().starts_with(fmt::format("read dir {}: ", (dir / "v/closed").string())));
}

// A file created by its raw bytes, whatever they are.
void write_raw(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed ASSERT returns from this helper alone. The calling test carries on, with the failure
  // recorded.
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(Walk, NamesThatAreNotUtf8) {
  // Names from an old archive or a Latin-1 file system: the vault stays
  // listable and searchable, folders show with replaced names, and files
  // that could not be found again by a text id or path are left out.
  TempDir dir;
  dir.write("v/ok.md", "---\nid: OK\n---\n# Ok\n\nfindable words\n");
  dir.write("v/Projects/good.md", "---\nid: GOOD\n---\n# Good\n");
  const fs::path v = dir / "v";
  // A hex escape swallows every hex digit after it, so the character following it matters: "("
  // ends the escape, where a letter such as "b" would become part of it. The byte 0xff never
  // occurs in valid UTF-8.
  const std::string odd = "Dir\xff(";
  ASSERT_EQ(::mkdir((v / odd).c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((v / odd / "sub").c_str(), 0777), 0);
  // 0xfe is invalid as well and is replaced by the same character. Two directories that differ on
  // disk thus share one shown name, and the listing may hold that name only once.
  ASSERT_EQ(::mkdir((v / "Dir\xfe(").c_str(), 0777), 0);  // shows as the same name
  write_raw(v / odd / "inner.md", "# Inner\n\nfindable words\n");
  write_raw(v / odd / "sub" / "deeper.md", "# Deeper\n");
  write_raw(v / "Projects" / "bad\xfe.md", "# Bad name\n\nfindable words\n");
  write_raw(v / "photo\xe9.png", "png");

  auto store = vault::open_store(v, false);
  ASSERT_TRUE(store) << store.error();
  store::Listing listing = must_list(*store);

  std::vector<std::string> listed = titles(listing.notes());
  std::sort(listed.begin(), listed.end());
  // Inner, Deeper, the note with the bad name and the photo are missing because a byte in their
  // path is not UTF-8. Having a proper name of its own does not help deeper.md, since its parent's
  // name is part of its path.
  EXPECT_EQ(listed, (std::vector<std::string>{"Good", "Ok"}));
  EXPECT_EQ(store->note_index(), (store::NoteIndex{{"OK", "ok.md"}, {"GOOD", "Projects/good.md"}}));

  const std::string shown = "Dir\uFFFD(";
  std::vector<std::string> ids = folder_ids(listing.folders());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), shown), 1) << fmt::format("{}", fmt::join(ids, ", "));
  // Folders below the odd one are still listed, and both id and parent id are built from the
  // replaced name, so the tree links up for a reader who sees only the shown text.
  auto sub = std::find_if(listing.folders().begin(), listing.folders().end(),
                          [&](const store::FolderMeta& folder) { return folder.id == shown + "/sub"; });
  ASSERT_NE(sub, listing.folders().end());
  EXPECT_EQ(sub->name, "sub");
  EXPECT_EQ(sub->parent_id, std::optional<std::string>(shown));

  // The words stand in three files, ok.md, inner.md and the badly named one. One hit shows that
  // files left out of the listing are left out of the search too.
  auto hits = store->search("findable", 10, true);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->front().id, "OK");
}

// Exchanges two names the first time the walk asks for the time: a
// deterministic stand-in for a sync tool swapping a folder and a link.
class SwappingClock final : public base::Clock {
 public:
  SwappingClock(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b)) {}
  base::WallTime wall_now() override {
    // exchange returns the earlier value, so the swap happens on the first call alone, even if
    // several threads ask for the time at once.
    if (!swapped_.exchange(true)) {
      // RENAME_EXCHANGE swaps the two names in one atomic step. There is no moment at which either
      // is missing, so the walk can meet the folder or the link but never a gap.
      EXPECT_EQ(::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE), 0);
    }
    return inner_.wall_now();
  }
  // Only wall_now triggers the swap; the steady clock and sleeping pass straight through, so the
  // moment of the swap depends on file times alone.
  base::SteadyTime steady_now() override { return inner_.steady_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { inner_.sleep_for(duration); }
  bool swapped() const { return swapped_; }

 private:
  base::FakeClock inner_;
  fs::path a_, b_;
  std::atomic<bool> swapped_{false};
};

TEST(Walk, FolderSwappedForALinkIsNotFollowed) {
  // The swap lands while folders are still being walked (the time of a.png
  // is taken as the root is walked), or after the walk, between listing
  // race/inside.md and reading it (a.md's time is taken as it is read).
  for (const std::string first : {"a.png", "a.md"}) {
    SCOPED_TRACE(first);
    TempDir dir;
    dir.write("v/" + first, "# A\n");
    dir.write("v/race/inside.md", "# Inside\n");
    dir.write("outside/inside.md", "# Outside\n\ncanary\n");
    dir.write("outside/elsewhere.md", "# Elsewhere\n\ncanary\n");
    // The link waits under a dot name, which the walk skips. After the swap "race" is the link to
    // outside and ".race-alt" is the real folder, so neither inside.md may be reported under race.
    fs::create_directory_symlink(dir / "outside", dir / "v/.race-alt");
    SwappingClock clock(dir / "v/race", dir / "v/.race-alt");

    store::WalkOutput out;
    // The walk is called directly, without a store, so that the test can pass in its own clock.
    auto walked = store::walk(true, dir / "v", "", {}, out, clock);
    ASSERT_TRUE(walked) << walked.error();
    // If the clock were never asked, nothing would be swapped and the checks below would say
    // nothing about links. This and the next check make sure that the race really took place.
    ASSERT_TRUE(clock.swapped());
    ASSERT_TRUE(fs::is_symlink(dir / "v/race"));

    for (const auto& note : out.notes) {
      EXPECT_FALSE(note.title == "Outside" || note.title == "Elsewhere") << note.id;
      EXPECT_FALSE(note.disk_folder_id.starts_with("race")) << note.id;
    }
    // The word occurs only in the files outside the vault, so finding it in a text would mean that
    // the link had been followed.
    for (const auto& [key, text] : out.texts) EXPECT_EQ(text.body.find("canary"), std::string::npos) << key;
    EXPECT_EQ(dir.read("outside/inside.md"), "# Outside\n\ncanary\n");
    // The folder still holds its two files and nothing else: the walk has not written through the
    // link either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 2);
  }
}

// Lowers the soft limit on open descriptors for one scope.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlim_t open_now = 0;
    // Each entry here is one open descriptor, and the iterator's own is among them. It is closed
    // again after the loop, so one more than the asked number can be free.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open_now;
    rlimit lowered = saved_;
    // The hard limit is left as it was, which is what lets the destructor raise the soft limit
    // again without privileges.
    lowered.rlim_cur = open_now + spare;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(Walk, DeepTreesWithinFewDescriptors) {
  // 150 folders "d" each inside the last, each with a note that sorts after
  // its subfolder: coming back up, the walk needs folders whose handles it
  // let go. Walked with the usual limit and with only a few descriptors to
  // spare, where opening the next folder runs out.
  constexpr int kDepth = 150;
  TempDir dir;
  std::string folder;
  for (int level = 0; level < kDepth; ++level) {
    folder += level == 0 ? "d" : "/d";
    dir.write(fmt::format("v/{}/e.md", folder), fmt::format("---\nid: N{}\n---\n# Level {}\n", level, level));
  }
  // Zero stands for the usual limit, because the limiter below is then not created; six is the
  // tight run.
  for (rlim_t spare : {rlim_t(0), rlim_t(6)}) {
    SCOPED_TRACE(spare);
    store::WalkOutput out;
    base::FakeClock clock;
    {
      // The optional lets one scope serve both runs. It ends before the results are checked, so
      // the limit is restored even when the ASSERT inside returns early.
      std::optional<DescriptorLimit> limit;
      if (spare != 0) limit.emplace(spare);
      auto walked = store::walk(true, dir / "v", "", {}, out, clock);
      ASSERT_TRUE(walked) << walked.error();
    }
    ASSERT_EQ(out.folders.size(), static_cast<std::size_t>(kDepth));
    ASSERT_EQ(out.notes.size(), static_cast<std::size_t>(kDepth));
    std::string expected;
    for (int level = 0; level < kDepth; ++level) {
      expected += level == 0 ? "d" : "/d";
      // Folders are recorded on the way down and notes on the way up, because "e.md" sorts after
      // "d". Level 0 is therefore folders[0] but notes[149], and level 149 is folders[149] and
      // notes[0].
      EXPECT_EQ(out.folders[level].id, expected);
      // Depth first: the deepest note is found first.
      const NoteMeta& note = out.notes[kDepth - 1 - level];
      EXPECT_EQ(note.id, fmt::format("N{}", level));
      EXPECT_EQ(note.disk_folder_id, expected);
      EXPECT_EQ(out.ids.at(note.id), expected + "/e.md");
    }
  }
}

TEST(Lookups, RelForIdResolveAndWireIds) {
  TempDir dir;
  dir.write("v/Projects/plan.md", "---\nid: PLAN\n---\n# Plan\n");
  // The colon also separates a root from an id in qualified references. A file whose own name
  // contains one must still resolve as a path of this vault.
  dir.write("v/Projects/a:b.png", "png");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);

  EXPECT_EQ(store->rel_for_id("PLAN").value(), "Projects/plan.md");  // walks on demand
  EXPECT_EQ(store->rel_for_id("NOPE").error(), "note not found: NOPE");
  // The same call takes either a path or an id and answers with the path. wire_id_of goes the
  // other way: the id for a note, and the path itself for a file that has none.
  EXPECT_EQ(store->resolve_note_rel("Projects/plan.md").value(), "Projects/plan.md");
  EXPECT_EQ(store->resolve_note_rel("PLAN").value(), "Projects/plan.md");
  EXPECT_EQ(store->resolve_note_rel("Projects/a:b.png").value(), "Projects/a:b.png");
  EXPECT_EQ(store->wire_id_of("Projects/plan.md").value(), "PLAN");
  EXPECT_EQ(store->wire_id_of("PLAN").value(), "PLAN");
  EXPECT_EQ(store->wire_id_of("Projects/a:b.png").value(), "Projects/a:b.png");
  // A path that climbs out of the vault gets the same answer as an unknown id.
  EXPECT_EQ(store->wire_id_of("../x.md").error(), "note not found: ../x.md");

  // A note moved by another program is found again after the walk notices.
  fs::rename(dir / "v/Projects/plan.md", dir / "v/plan.md");
  store->suppress()->bump_generation();
  // The id is in the frontmatter and moved along with the file, so after the new walk it leads to
  // the new path.
  EXPECT_EQ(store->rel_for_id("PLAN").value(), "plan.md");
}

TEST(Lookups, AppZoneItems) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  dir.write("v/wiki/a.md", "---\nid: A\n---\n# A\n");
  dir.write("v/wiki/x:y.md", "---\nid: XY\n---\n# XY\n");
  dir.write("v/identity/me.md", "# Me");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  // A reference may be an id or a path, with or without the "brain:" prefix, and the answer
  // follows the zone. storage/new.png and notes/n.md do not exist here, so their answers come from
  // the path alone, while identity/me.md exists and is still refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"A", true},
      {"brain:A", true},
      {"brain:", true},
      {"identity/me.md", false},
      {"brain:identity/me.md", false},
      {"storage/new.png", true},
      {"wiki/x:y.md", true},  // a file of this root whose name holds ":"
      {"notes/n.md", false},
  };
  for (const auto& [reference, expected] : cases) EXPECT_EQ(store->is_app_zone_item(reference), expected) << reference;
}

TEST(Records, JsonForms) {
  NoteMeta meta{.id = "N",
                .title = "T \"q\"",
                .snippet = "s",
                .body_empty = false,
                .aliases = {"a", "b"},
                .folder_id = "F",
                .disk_folder_id = "D",
                .created_at = 1,
                .updated_at = -2,
                .pinned = true,
                .origin = std::nullopt,
                .kind = EntryKind::Board};
  const std::string text =
      R"({"id":"N","title":"T \"q\"","snippet":"s","bodyEmpty":false,"aliases":["a","b"],"folderId":"F",)"
      R"("diskFolderId":"D","createdAt":1,"updatedAt":-2,"pinned":true,"origin":null,"kind":"board"})";
  EXPECT_EQ(store::to_json_text(meta), text);
  EXPECT_EQ(store::to_json_text(std::vector<NoteMeta>{meta, meta}), "[" + text + "," + text + "]");
  EXPECT_EQ(store::to_json_text(std::vector<NoteMeta>{}), "[]");
  // Both sides pass through base::Json before they are dumped, so the order of members cannot make
  // them differ.
  EXPECT_EQ(store::to_json_value(meta).dump(), base::Json::parse(text).dump());

  // Escapes as the JSON library writes them; invalid UTF-8 is replaced.
  NoteMeta tricky = meta;
  tricky.title = "q\" b\\ \n\t\x01\x7f ü 日本";
  tricky.origin = "bad \xff byte";
  const std::string tricky_text = store::to_json_text(tricky);
  EXPECT_NE(tricky_text.find("\"title\":\"q\\\" b\\\\ \\n\\t\\u0001\x7f ü 日本\""), std::string::npos) << tricky_text;
  auto parsed = base::Json::parse(tricky_text);
  EXPECT_EQ(parsed["title"], tricky.title);
  // The replacement cannot be undone: the title comes back from parsing unchanged, but the bad
  // byte in the origin comes back as U+FFFD.
  EXPECT_EQ(parsed["origin"], "bad \uFFFD byte");

  store::FolderMeta top{"Inbox", "Inbox", std::nullopt};
  store::FolderMeta child{"a/b", "b", "a"};
  EXPECT_EQ(store::to_json_text(top), R"({"id":"Inbox","name":"Inbox","parentId":null})");
  EXPECT_EQ(store::to_json_text(child), R"({"id":"a/b","name":"b","parentId":"a"})");
  EXPECT_EQ(store::to_json_value(child).dump(), R"({"id":"a/b","name":"b","parentId":"a"})");
}

// Every form of the note summary record writes the same members the same
// way: the text form and the ordered value byte for byte, the sorted value
// with the same values.
TEST(Records, NoteSummaryFormsAgreeByteForByte) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; passing through one would give
  // ...992. The value shows that times are written as whole integers.
  NoteMeta meta{.id = "Inbox/x.png",
                .title = "Tē \"q\"\n",
                .snippet = "a\\b\x01",
                .body_empty = true,
                .aliases = {},
                .folder_id = "Archive/Inbox",
                .disk_folder_id = "Archive",
                .created_at = -1700000000000,
                .updated_at = 9007199254740993,
                .pinned = false,
                .origin = "Inbox",
                .kind = EntryKind::File};
  const std::string text =
      R"({"id":"Inbox/x.png","title":"Tē \"q\"\n","snippet":"a\\b\u0001","bodyEmpty":true,"aliases":[],)"
      R"("folderId":"Archive/Inbox","diskFolderId":"Archive","createdAt":-1700000000000,)"
      R"("updatedAt":9007199254740993,"pinned":false,"origin":"Inbox","kind":"file"})";
  EXPECT_EQ(store::to_json_text(meta), text);
  EXPECT_EQ(store::to_ordered_json(meta).dump(), text);
  // base::Json puts members in alphabetical order, so aliases leads here while id leads in the
  // other two forms.
  EXPECT_EQ(store::to_json_value(meta).dump(),
            R"({"aliases":[],"bodyEmpty":true,"createdAt":-1700000000000,"diskFolderId":"Archive",)"
            R"("folderId":"Archive/Inbox","id":"Inbox/x.png","kind":"file","origin":"Inbox","pinned":false,)"
            R"("snippet":"a\\b\u0001","title":"Tē \"q\"\n","updatedAt":9007199254740993})");
  // Changes the fields that have a second form, so the agreement is also checked for a null
  // origin, a filled alias list and the kind "note".
  meta.kind = EntryKind::Note;
  meta.origin.reset();
  meta.aliases = {"one"};
  EXPECT_EQ(store::to_ordered_json(meta).dump(), store::to_json_text(meta));
  EXPECT_NE(store::to_json_text(meta).find(R"("aliases":["one"])"), std::string::npos);
  EXPECT_NE(store::to_json_text(meta).find(R"("origin":null,"kind":"note"})"), std::string::npos);

  store::FolderMeta child{"a/b", "b", "a"};
  EXPECT_EQ(store::to_ordered_json(child).dump(), R"({"id":"a/b","name":"b","parentId":"a"})");
  EXPECT_EQ(store::to_json_value(store::FolderMeta{"Inbox", "Inbox", std::nullopt}).dump(),
            R"({"id":"Inbox","name":"Inbox","parentId":null})");
}

// Records from a linked root get its name as a prefix so that they stay apart from those of the
// default root, which are returned unchanged.
TEST(Records, QualifiedForLinkedRoots) {
  NoteMeta note;
  note.id = "N";
  note.folder_id = "F";
  NoteMeta file;
  file.id = "F/x.png";
  file.folder_id = "F";
  file.disk_folder_id = "F";
  file.kind = EntryKind::File;
  EXPECT_EQ(store::qualify_note_meta("default", note), note);
  auto q = store::qualify_note_meta("lib", note);
  // The id of a note stays bare, while folder ids are prefixed even when empty: a note at the top
  // of the root gets "lib:". The file checked next has a path as its id, so that is prefixed as
  // well.
  EXPECT_EQ(std::tie(q.id, q.folder_id, q.disk_folder_id), std::make_tuple("N", "lib:F", "lib:"));
  EXPECT_EQ(store::qualify_note_meta("lib", file).id, "lib:F/x.png");
  auto written = store::qualify_write_result("lib", store::WriteResult{note, "fnv1a64:0"});
  // Unlike the listing record above, the record of a write has its note id prefixed too. The
  // revision is passed through untouched.
  EXPECT_EQ(written.note.id, "lib:N");
  EXPECT_EQ(written.note.folder_id, "lib:F");
  EXPECT_EQ(written.revision, "fnv1a64:0");
  EXPECT_EQ(store::qualify_write_result("default", store::WriteResult{note, ""}).note, note);
}

// The record is built from frontmatter and body alone; no file exists here. The updated stamp
// cannot be parsed, so the clock's time takes its place, while the valid created stamp is used as
// it is.
TEST(Records, WrittenNoteRecord) {
  base::FakeClock clock;
  store::NoteFrontmatter fm;
  fm.id = "N";
  fm.created = "2024-01-02T03:04:05Z";
  fm.updated = "not a stamp";
  fm.origin = "wiki/Projects";
  auto meta = store::written_note_meta(false, "trash/n.md", "N", fm, "# Title\n\nbody", clock);
  EXPECT_EQ(meta.title, "Title");
  EXPECT_EQ(meta.snippet, "body");
  // The folder shown is the app's "Trash", while disk_folder_id keeps the directory's real
  // lower-case name.
  EXPECT_EQ(meta.folder_id, "Trash");
  EXPECT_EQ(meta.disk_folder_id, "trash");
  EXPECT_EQ(meta.created_at, 1704164645000);
  EXPECT_EQ(meta.updated_at, 1'800'000'000'000);  // the fake clock's now
  EXPECT_EQ(meta.origin, std::optional<std::string>("wiki/Projects"));
  EXPECT_FALSE(meta.body_empty);
  // The same frontmatter under wiki/ loses its origin, which is kept for a note in the trash.
  EXPECT_EQ(store::written_note_meta(false, "wiki/n.md", "N", fm, " ", clock).origin, std::nullopt);
}

}  // namespace
