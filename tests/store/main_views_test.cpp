// Main and the named views on the store's side: validation, the notes'
// view_tag lines with their undo, Main growing with view members, the
// .gitignore rules, seeding and the revision-guarded write.
#include "store/main_views.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/clock.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/revision.h"
#include "store/tree_parse.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

// extra_lines must end in a newline when not empty, because the closing --- follows it directly.
std::string note(std::string_view id, std::string_view extra_lines, std::string_view body) {
  return fmt::format("---\nid: {}\ncreated: 2026-01-01T00:00:00Z\nupdated: 2026-01-01T00:00:00Z\npinned: false\n{}---\n{}",
                     id, extra_lines, body);
}

// views is a whole JSON array, brackets included.
std::string views_text(std::string_view views) { return fmt::format(R"({{"version":1,"views":{}}})", views); }

// Returns whole lines in file order, so a test sees duplicates and stale tags too. "view_tag :
// spaced" isn't returned, since its key isn't exactly view_tag.
std::vector<std::string> view_tags(const std::string& text) {
  std::vector<std::string> tags;
  auto parsed = store::parse_frontmatter(text);
  if (!parsed.frontmatter) return tags;
  for (const auto& line : parsed.frontmatter->lines) {
    if (auto key = store::frontmatter_line_key(line); key && *key == "view_tag") tags.push_back(line);
  }
  return tags;
}

class MainViews : public ::testing::Test {
 protected:
  // The files cover the kinds a member can be: a note without a tag, one with two old tags round a
  // look-alike, a note without a front matter block, and a drawing that isn't a note and can't
  // carry a tag.
  void SetUp() override {
    dir.write("v/Work/a.md", note("01A", "", "# Alpha\n"));
    dir.write("v/Work/b.md", note("01B", "view_tag: Old\ntags: x\nview_tag : spaced\nview_tag: Older\n", "# Beta\n"));
    dir.write("v/c.md", note("01C", "", "# Gamma\n"));
    dir.write("v/plain.md", "no block here\n");
    dir.write("v/Board/sketch.excalidraw", R"({"type":"excalidraw","elements":[]})");
    auto opened = vault::open_store(dir / "v", false);
    // Throws because the store is needed by every test of the fixture; without it they would use
    // an empty optional.
    if (!opened) throw std::runtime_error(opened.error());
    store.emplace(std::move(*opened));
    store->set_clock(clock);
  }

  std::string read(std::string_view rel) const { return dir.read(fmt::format("v/{}", rel)); }

  TempDir dir;
  base::FakeClock clock;
  std::optional<CorpusStore> store;
};

TEST(ViewMembership, RulesAndTheirSentences) {
  // The length limit seen from both sides: 64 characters pass, and the same name with a y added
  // fails.
  const std::string long64(64, 'x');
  struct Case {
    std::string views;
    std::string error;  // empty: valid
  };
  // View names are compared without regard to case, both with the reserved Main and with each
  // other. Item references are compared exactly, so "n1" and "n1 " are two items. A repeat inside
  // one view is refused as well and names that view twice: (A, A).
  const std::vector<Case> cases = {
      {R"([{"name":"Main","tree":[]}])", "invalid view name: Main"},
      {R"([{"name":"mAIN","tree":[]}])", "invalid view name: mAIN"},
      {R"([{"name":" Lead","tree":[]}])", "invalid view name:  Lead"},
      {R"([{"name":"a/b","tree":[]}])", "invalid view name: a/b"},
      {R"([{"name":"","tree":[]}])", "invalid view name: "},
      {R"([{"name":"-dash","tree":[]}])", "invalid view name: -dash"},
      {fmt::format(R"([{{"name":"{}y","tree":[]}}])", long64), fmt::format("invalid view name: {}y", long64)},
      {fmt::format(R"([{{"name":"{}","tree":[]}}])", long64), ""},
      {R"([{"name":"Über 2.0_x-y","tree":[]}])", ""},
      // A name is written into notes' front matter: no line may be smuggled in.
      {R"([{"name":"A\nlocked: false","tree":[]}])", "invalid view name: \"A\\nlocked: false\""},
      {R"([{"name":"A\u2028B","tree":[]}])", "invalid view name: \"A\u2028B\""},
      {R"([{"name":"A\tB","tree":[]}])", "invalid view name: \"A\\tB\""},
      {R"([{"name":"Work","tree":[]},{"name":"work","tree":[]}])", "view names must be unique: work"},
      {R"([{"name":"A","tree":[{"note":"n1"}]},{"name":"B","tree":[{"folder":"F","children":[{"note":"n1"}]}]}])",
       "item n1 appears more than once across named views (A, B)"},
      {R"([{"name":"A","tree":[{"note":"n1"},{"note":"n1"}]}])", "item n1 appears more than once across named views (A, A)"},
      {R"([{"name":"A","tree":[{"note":"n1"}]},{"name":"B","tree":[{"note":"n1 "}]}])", ""},
      {R"([{"name":"V","tree":[{"folder":"a:b","children":[]}]}])", "invalid folder name in view V: a:b"},
      {R"([{"name":"V","tree":[{"folder":" a","children":[]}]}])", "invalid folder name in view V:  a"},
      {R"([{"name":"V","tree":[{"note":"  "}]}])", "view V contains an empty item reference"},
  };
  for (const auto& c : cases) {
    auto parsed = store::parse_views_manifest(views_text(c.views));
    // Parsing accepts every case here, so the sentences below come from view_membership alone.
    ASSERT_TRUE(parsed) << c.views << ": " << parsed.error();
    auto map = store::view_membership(*parsed);
    if (c.error.empty()) {
      EXPECT_TRUE(map) << c.views << ": " << map.error();
    } else {
      ASSERT_FALSE(map) << c.views;
      // A name with a line break, a tab or U+2028 is put in quotes in the sentence. The break and
      // the tab are also escaped, while U+2028 stays as it is.
      EXPECT_EQ(map.error(), c.error);
    }
  }
  // A newer version parses too, and only the membership step refuses it, so a reader can still
  // open what a writer must not replace.
  auto v2 = store::parse_views_manifest(R"({"version":2,"views":[]})");
  EXPECT_EQ(store::view_membership(*v2).error(), "views format v2 is not writable by this Velkin build");
}

TEST_F(MainViews, WriteMainStoresTextAsPassedAndRefusesOtherVersions) {
  // Uneven spacing and an unknown key x: a writer that parsed the text and printed it again would
  // change these bytes.
  const std::string text = "{\n    \"tree\": [ {\"note\": \"01A\"} ],\n  \"version\": 1, \"x\": 0 }";
  ASSERT_TRUE(store->main_views().write_main(text));
  EXPECT_EQ(read(".velkin/main.json"), text);
  EXPECT_EQ(store->main_views().write_main(R"({"version":2,"tree":[]})").error(), "Main format v2 is not writable by this Velkin build");
  auto broken = store->main_views().write_main("{\"version\":1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid Main manifest: ")) << broken.error();
  // One check after both refusals: neither the newer version nor the broken JSON replaced the
  // text.
  EXPECT_EQ(read(".velkin/main.json"), text);
  // Neither .gitignore nor .git: no .gitignore is made.
  EXPECT_FALSE(fs::exists(dir / "v/.gitignore"));
  store->set_read_only(true);
  // The _locked variant obeys the read-only setting too, so a caller can't get past it by choosing
  // the other entry point.
  EXPECT_FALSE(store->main_views().write_main_locked(R"({"version":1,"tree":[]})"));
  EXPECT_EQ(read(".velkin/main.json"), text);
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/main.json.lock"));
}

// The writer for a holder of the root alone keeps the same rules.
TEST_F(MainViews, RootTakingWriteMainKeepsTheSameRules) {
  auto root = platform::files::RootDir::open(dir / "v");
  ASSERT_TRUE(root);
  const std::string text = "{\"version\": 1, \"tree\": [{\"note\": \"01A\"}]}\n";
  ASSERT_TRUE(store::write_main_file(*root, text, base::real_clock()));
  EXPECT_EQ(read(".velkin/main.json"), text);
  struct Refused {
    std::string_view contents;
    std::string_view sentence_start;
  };
  // Only the start of each sentence is compared, which leaves the detail after it free to differ.
  for (const Refused& refused : {Refused{R"({"version":2,"tree":[]})", "Main format v2 is not writable"},
                                 Refused{"{\"version\":1", "invalid Main manifest: "}}) {
    auto written = store::write_main_file(*root, refused.contents, base::real_clock());
    ASSERT_FALSE(written) << refused.contents;
    EXPECT_TRUE(written.error().starts_with(refused.sentence_start)) << written.error();
  }
  EXPECT_EQ(read(".velkin/main.json"), text);
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/main.json.lock"));
  EXPECT_FALSE(fs::exists(dir / "v/.gitignore"));
}

TEST_F(MainViews, GitignoreKeepsTheTwoManifests) {
  dir.write("v/.gitignore", "node_modules\r\n  .velkin/  \n!.velkin/main.json\n");
  ASSERT_TRUE(store->main_views().write_main(R"({"version":1,"tree":[]})"));
  // The old rule is replaced where it stood, the exception already there isn't repeated, and only
  // the one for views.json is added. The CRLF and the spaces round the rule go with the rewrite.
  EXPECT_EQ(read(".gitignore"), "node_modules\n.velkin/*\n!.velkin/main.json\n!.velkin/views.json\n");
  // Already complete: left as it is.
  dir.write("v/.gitignore", ".velkin/*\n!.velkin/main.json\n!.velkin/views.json");
  ASSERT_TRUE(store->main_views().gitignore_keep_manifests());
  // The missing last newline is still missing, which shows that a complete file isn't written
  // again.
  EXPECT_EQ(read(".gitignore"), ".velkin/*\n!.velkin/main.json\n!.velkin/views.json");
  // A git work tree without the file gets one.
  fs::remove(dir / "v/.gitignore");
  // An empty .git folder is enough to count as a work tree.
  fs::create_directory(dir / "v/.git");
  ASSERT_TRUE(store->main_views().gitignore_keep_manifests());
  EXPECT_EQ(read(".gitignore"), ".velkin/*\n!.velkin/main.json\n!.velkin/views.json\n");
}

TEST_F(MainViews, WriteViewsTagsMembersAndGrowsMain) {
  // 01C sits inside folder F, so that the test can see whether growing Main looks into folders
  // before it adds a member.
  ASSERT_TRUE(store->main_views().write_main(R"({"version":1,"tree":[{"folder":"F","children":[{"note":"01C"}]}]})"));
  // The members are named in different ways: by id, by path, inside a subfolder, as a drawing, as
  // an item that doesn't exist, and as a note without a block.
  const std::string views = views_text(
      R"([{"name":"Reading List","tree":[{"note":"01A"},{"folder":"Sub","children":[{"note":"Work/b.md"}]},)"
      R"({"note":"01C"},{"note":"Board/sketch.excalidraw"},{"note":"no-such-note"},{"note":"plain.md"}]}])");
  // gtest evaluates the streamed message only on failure, so the second write_views call doesn't
  // run when the first succeeds.
  ASSERT_TRUE(store->main_views().write_views(views)) << store->main_views().write_views(views).error();
  EXPECT_EQ(read(".velkin/views.json"), views);

  EXPECT_EQ(view_tags(read("Work/a.md")), std::vector<std::string>{"view_tag: Reading List"});
  // The old view_tag lines go (the spaced key is not one), the new one comes last.
  auto b = store::parse_frontmatter(read("Work/b.md"));
  ASSERT_TRUE(b.frontmatter);
  EXPECT_EQ(b.frontmatter->lines,
            (std::vector<std::string>{"tags: x", "view_tag : spaced", "view_tag: Reading List"}));
  // A note without a block is given one to hold the tag, and its own text follows unchanged.
  EXPECT_TRUE(read("plain.md").ends_with("view_tag: Reading List\n---\nno block here\n"));
  EXPECT_EQ(read("Board/sketch.excalidraw"), R"({"type":"excalidraw","elements":[]})");

  // Members that Main lacked are appended to its top level; 01C stays in F.
  auto main = store::parse_reference_manifest(read(".velkin/main.json"));
  ASSERT_TRUE(main);
  std::vector<std::string> top;
  for (const auto& node : main->tree) {
    if (const auto* leaf = std::get_if<store::ReferenceLeaf>(&node.value)) top.push_back(leaf->note);
  }
  // The order is that of the view, read from top to bottom. Folder Sub isn't copied, so Work/b.md
  // lands at the top level, and the unknown reference is added like the others.
  EXPECT_EQ(top, (std::vector<std::string>{"01A", "Work/b.md", "Board/sketch.excalidraw", "no-such-note", "plain.md"}));
  EXPECT_TRUE(read(".velkin/main.json").ends_with("}\n"));

  // Leaving every view removes the tag; a blockless note gets no block back.
  const std::string empty = views_text("[]");
  const std::string a_before = read("Work/a.md");
  ASSERT_TRUE(store->main_views().write_views(empty));
  EXPECT_TRUE(view_tags(read("Work/a.md")).empty());
  // Only the exact key is cleared. The tag Older, dropped by the first write, must not come back
  // either.
  EXPECT_TRUE(view_tags(read("Work/b.md")).empty());
  EXPECT_TRUE(view_tags(read("c.md")).empty());
  // The text of a.md changed, so the empty list of tags comes from a real rewrite.
  EXPECT_NE(read("Work/a.md"), a_before);
  // Main keeps what was added.
  EXPECT_NE(read(".velkin/main.json").find("no-such-note"), std::string::npos);
}

TEST_F(MainViews, RenamedViewRetagsAndUnchangedNotesAreNotRewritten) {
  ASSERT_TRUE(store->main_views().write_views(views_text(R"([{"name":"A","tree":[{"note":"01A"},{"note":"01C"}]}])")));
  auto mtime = fs::last_write_time(dir / "v/c.md");
  // Writing the same text sets a new file time, so the next line moves it to an hour before the
  // original. A replacement by the store would then show even if it wrote identical bytes.
  dir.write("v/c.md", read("c.md"));  // same text, to see whether it is replaced
  fs::last_write_time(dir / "v/c.md", mtime - std::chrono::hours(1));
  // 01C stays in A and 01A moves to B, so one note must change and the other must not be touched.
  ASSERT_TRUE(store->main_views().write_views(views_text(R"([{"name":"A","tree":[{"note":"01C"}]},{"name":"B","tree":[{"note":"01A"}]}])")));
  EXPECT_EQ(view_tags(read("Work/a.md")), std::vector<std::string>{"view_tag: B"});
  EXPECT_EQ(fs::last_write_time(dir / "v/c.md"), mtime - std::chrono::hours(1));
  // One note named by its id in one view and by its path in another gets one answer.
  ASSERT_TRUE(store->main_views().write_views(views_text(R"([{"name":"A","tree":[{"note":"Work/a.md"}]},{"name":"B","tree":[{"note":"01A"}]}])")));
  EXPECT_EQ(view_tags(read("Work/a.md")), std::vector<std::string>{"view_tag: A"});
  // A note without a block that leaves its view has no line to drop: it is
  // not given an empty block.
  dir.write("v/.velkin/views.json", views_text(R"([{"name":"A","tree":[{"note":"plain.md"}]}])"));
  ASSERT_TRUE(store->main_views().write_views(views_text("[]")));
  EXPECT_EQ(read("plain.md"), "no block here\n");
}

TEST_F(MainViews, RefusedViewsWriteChangesNothing) {
  const std::string before_a = read("Work/a.md");
  // A reserved name, an item in two views and JSON that is cut off: the first two parse and fail
  // on the rules, the last fails to parse.
  for (std::string_view bad : {R"({"version":1,"views":[{"name":"Main","tree":[{"note":"01A"}]}]})",
                               R"({"version":1,"views":[{"name":"A","tree":[{"note":"01A"}]},{"name":"B","tree":[{"note":"01A"}]}]})",
                               R"({"version":1,"views":[)"}) {
    EXPECT_FALSE(store->main_views().write_views(bad)) << bad;
  }
  // The sentence's first 24 characters are exactly its fixed part, with the space after the colon.
  // "[]" is valid JSON but not the object a manifest must be.
  EXPECT_EQ(store->main_views().write_views("[]").error().substr(0, 24), "invalid views manifest: ");
  EXPECT_EQ(read("Work/a.md"), before_a);
  // Main is checked too, because a views write can also add members to it.
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/views.json"));
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/main.json"));

  // A broken or newer Main stops a views write before any note is touched.
  dir.write("v/.velkin/main.json", "{broken");
  auto broken = store->main_views().write_views(views_text(R"([{"name":"A","tree":[{"note":"01A"}]}])"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid Main manifest: ")) << broken.error();
  dir.write("v/.velkin/main.json", R"({"version":2,"tree":[]})");
  EXPECT_EQ(store->main_views().write_views(views_text(R"([{"name":"A","tree":[{"note":"01A"}]}])")).error(),
            "Main format v2 is not writable by this Velkin build");
  EXPECT_EQ(read("Work/a.md"), before_a);

  store->set_read_only(true);
  EXPECT_EQ(store->main_views().write_views(views_text("[]")).error(),
            "this vault is connected read-only — allow writes in Settings → Location first");
}

TEST_F(MainViews, LockFailureOnALaterNoteUndoesTheEarlierOnes) {
  const std::string old_views = views_text(R"([{"name":"Old","tree":[{"note":"Work/b.md"}]}])");
  dir.write("v/.velkin/views.json", old_views);
  // Main already lists the three members, so this write has nothing to add there and the failure
  // concerns the notes alone.
  ASSERT_TRUE(
      store->main_views().write_main(R"({"version":1,"tree":[{"note":"01A"},{"note":"01C"},{"note":"Work/b.md"}]})"));
  const std::string a = read("Work/a.md"), b = read("Work/b.md"), c = read("c.md");
  // Another writer holds the third note.
  dir.write("v/Work/b.md.lock", fmt::format("{}\n", ::getpid()));
  auto result = store->main_views().write_views(
      views_text(R"([{"name":"New","tree":[{"note":"01A"},{"note":"01C"},{"note":"Work/b.md"}]}])"));
  ASSERT_FALSE(result);
  // The sentence gives the path with symbolic links resolved, and a temporary folder may itself
  // lie behind one, so the expected path is resolved as well.
  EXPECT_EQ(result.error(), fmt::format("another writer is holding {} — try again in a moment",
                                        (fs::canonical(dir / "v") / "Work/b.md.lock").string()));
  EXPECT_EQ(read("Work/a.md"), a);
  EXPECT_EQ(read("c.md"), c);
  // b.md was never changed, while a.md and c.md had their new tag and must be back to the very
  // same bytes.
  EXPECT_EQ(read("Work/b.md"), b);
  EXPECT_EQ(read(".velkin/views.json"), old_views);
  // Undoing the change must also give up the lock of a note that was already tagged.
  EXPECT_FALSE(fs::exists(dir / "v/Work/a.md.lock"));
}

TEST_F(MainViews, RollbackLeavesNotesThatChangedSince) {
  ASSERT_TRUE(store->main_views().write_views(views_text(R"([{"name":"V","tree":[{"note":"01A"},{"note":"01C"}]}])")));
  // Each entry holds a path, the text before the change and the text the change wrote. The old
  // text goes back only where the file still equals the written one. That is true of a.md, while
  // c.md differs from "something else" and so counts as edited since.
  std::vector<store::ViewTagChange> changes = {
      {"Work/a.md", "old a", read("Work/a.md")},
      {"c.md", "old c", "something else"},
  };
  store->main_views().rollback_view_tags(changes);
  EXPECT_EQ(read("Work/a.md"), "old a");
  EXPECT_TRUE(read("c.md").find("view_tag: V") != std::string::npos);
}

TEST_F(MainViews, IgnoreRuleFailureRestoresViewsAndNotes) {
  // Main is written first, while there is no .gitignore to fail on.
  ASSERT_TRUE(store->main_views().write_main(R"({"version":1,"tree":[{"note":"01A"}]})"));
  const std::string a = read("Work/a.md");
  // A folder with that name exists but can't be read as a file, so the step that keeps the ignore
  // rules fails.
  fs::create_directory(dir / "v/.gitignore");  // present, but cannot be read
  auto result = store->main_views().write_views(views_text(R"([{"name":"V","tree":[{"note":"01A"}]}])"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("couldn't read the existing file: ")) << result.error();
  EXPECT_EQ(read("Work/a.md"), a);
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/views.json"));  // there was none before

  // The second round starts with a views.json. Undoing must then bring back its old bytes, where
  // the first round had to remove the new file.
  const std::string old_views = views_text(R"([{"name":"Old","tree":[]}])");
  dir.write("v/.velkin/views.json", old_views);
  ASSERT_FALSE(store->main_views().write_views(views_text(R"([{"name":"V","tree":[{"note":"01A"}]}])")));
  EXPECT_EQ(read(".velkin/views.json"), old_views);
  EXPECT_EQ(read("Work/a.md"), a);
}

TEST(MainViewsContract, ReservedNotesAreNeverRetagged) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  dir.write("v/wiki/w.md", note("01W", "", "# W\n"));
  dir.write("v/MAP.md", note("01M", "", "# Map\n"));
  dir.write("v/identity/me.md", note("01I", "", "# Me\n"));
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();
  // Read before the write, so that the reserved notes are compared byte for byte and not just by
  // their tags.
  const std::string map = dir.read("v/MAP.md"), me = dir.read("v/identity/me.md");
  auto written = store->main_views().write_views(
      views_text(R"([{"name":"V","tree":[{"note":"wiki/w.md"},{"note":"MAP.md"},{"note":"identity/me.md"}]}])"));
  // Naming a reserved note in a view isn't an error: the write succeeds and simply leaves that
  // note without a tag.
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(view_tags(dir.read("v/wiki/w.md")), std::vector<std::string>{"view_tag: V"});
  EXPECT_EQ(dir.read("v/MAP.md"), map);
  EXPECT_EQ(dir.read("v/identity/me.md"), me);
}

TEST(MainSeed, BuildsFromFoldersOnceAndNeverInReadOnlyVaults) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  dir.write("v/wiki/Projects/p.md", note("01P", "", "# P\n"));
  dir.write("v/wiki/n.md", note("01N", "", "# N\n"));
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();
  auto listing = store->list();
  ASSERT_TRUE(listing);
  ASSERT_TRUE(store->main_views().seed_main_from_disk_if_missing());
  const std::string seeded = dir.read("v/.velkin/main.json");
  auto main = store::parse_reference_manifest(seeded);
  ASSERT_TRUE(main) << seeded;
  // Compared with the size main_tree_from_listing gives for the same listing, so the seed must
  // hold that tree with nothing lost or added at the top level.
  EXPECT_EQ(main->tree.size(), store::main_tree_from_listing(*listing, std::nullopt).size());
  EXPECT_TRUE(seeded.ends_with("}\n"));
  EXPECT_NE(seeded.find("\"folder\": \"Projects\""), std::string::npos) << seeded;
  // Folders come before the items beside them, and notes are named by id.
  auto projects = seeded.find("\"folder\": \"Projects\"");
  auto p = seeded.find("\"note\": \"01P\""), n = seeded.find("\"note\": \"01N\"");
  ASSERT_NE(p, std::string::npos);
  ASSERT_NE(n, std::string::npos);
  // Positions in the text stand for order in the tree: the folder's name, then the note inside it,
  // then the note beside it.
  EXPECT_LT(projects, p);
  EXPECT_LT(p, n);

  // "mine" isn't even valid JSON, and still it stays: seeding only asks whether the file exists
  // and never judges or repairs it.
  dir.write("v/.velkin/main.json", "mine");
  ASSERT_TRUE(store->main_views().seed_main_from_disk_if_missing());
  EXPECT_EQ(dir.read("v/.velkin/main.json"), "mine");

  // The file is removed first, so that the refusal below comes from the read-only setting and not
  // from finding a Main already there.
  fs::remove(dir / "v/.velkin/main.json");
  store->set_read_only(true);
  EXPECT_FALSE(store->main_views().seed_main_from_disk_if_missing());
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/main.json"));
}

TEST(MainSeed, TreeFromListingShape) {
  // Exercised through a plain folder: one folder with one note, one top-level note.
  TempDir dir;
  dir.write("v/Projects/p.md", note("01P", "", "# P\n"));
  dir.write("v/n.md", note("01N", "", "# N\n"));
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  auto listing = store->list();
  ASSERT_TRUE(listing);
  auto tree = store::main_tree_from_listing(*listing, std::nullopt);
  std::vector<std::string> shape;
  for (const auto& node : tree) {
    if (const auto* folder = std::get_if<store::ReferenceFolder>(&node.value)) {
      // Other folders are passed over, so the expected shape speaks only of the two notes made
      // here.
      if (folder->folder != "Projects") continue;
      // Stops the test before children[0] is read if the folder came out empty.
      ASSERT_EQ(folder->children.size(), 1u);
      shape.push_back("Projects:" + std::get<store::ReferenceLeaf>(folder->children[0].value).note);
    } else {
      shape.push_back(std::get<store::ReferenceLeaf>(node.value).note);
    }
  }
  EXPECT_EQ(shape, (std::vector<std::string>{"Projects:01P", "01N"}));
  // The last node is a note, so no folder follows the top-level notes.
  EXPECT_TRUE(std::holds_alternative<store::ReferenceLeaf>(tree.back().value));
}

TEST_F(MainViews, GuardedWriteChecksTheRevision) {
  EXPECT_EQ(store::write_manifest_guarded(*store, "main", R"({"version":1,"tree":[]})", " ").error(),
            "expectedRevision is required; read the item immediately before editing it");
  const std::string text = R"({"version":1,"tree":[{"note":"01A"}]})";
  // There is no main.json yet, and a missing manifest has the revision of "{}", so a first write
  // can pass the check too. The answer is the revision of the new text, ready for the next edit.
  auto revision = store::write_manifest_guarded(*store, "main", text, store::revision_of("{}"));
  ASSERT_TRUE(revision) << revision.error();
  EXPECT_EQ(*revision, store::revision_of(text));
  // The revision that was right a moment ago is now stale, because the first write replaced the
  // missing file.
  auto stale = store::write_manifest_guarded(*store, "main", R"({"version":1,"tree":[]})", store::revision_of("{}"));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().starts_with("revision conflict")) << stale.error();
  EXPECT_EQ(read(".velkin/main.json"), text);
  auto views = store::write_manifest_guarded(*store, "views", views_text(R"([{"name":"V","tree":[{"note":"01A"}]}])"),
                                              store::revision_of("{}"));
  ASSERT_TRUE(views) << views.error();
  // The tag shows that a guarded write of views does the whole job, notes included, and doesn't
  // just store the file.
  EXPECT_EQ(view_tags(read("Work/a.md")), std::vector<std::string>{"view_tag: V"});
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/views.json.lock"));
  // Only known manifest names are accepted. The revision given is the one for a missing file, so
  // the name is what gets this call refused.
  EXPECT_FALSE(store::write_manifest_guarded(*store, "settings", "{}", store::revision_of("{}")));
}

}  // namespace
