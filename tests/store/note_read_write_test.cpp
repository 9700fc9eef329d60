// Reading notes for the editor and for models, the task list, the overview,
// and writing notes: the shared write path, the revision-guarded write,
// creation, folders and discarding.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/clock.h"
#include "base/sys_error.h"
#include "store/aliases.h"
#include "platform/atomic_write.h"
#include "store/note_records.h"
#include "store/notes.h"
#include "store/placement.h"
#include "store/revision.h"
#include "store/stamps.h"
#include "store/welcome_note.h"
#include "store/note_fixture.h"
#include "vault/open_store.h"

namespace {

using store::CorpusStore;
using notes_test::files_under;
using notes_test::Vault;

std::string id_of(Vault& v, std::string_view rel) {
  for (const auto& [id, path] : v->note_index()) {
    if (path == rel) return id;
  }
  auto found = v->wire_id_of(rel);
  return found ? *found : std::string();
}

// ---- reading

TEST(ReadNote, BodyRoundTripsByteExactInBothKindsOfVault) {
  for (bool contract : {false, true}) {
    Vault v(contract);
    const std::string body = "# Plan\n\n  indented\r\nlast line without break  ";
    auto created = v->notes().create_with_policy(contract ? "wiki/projects" : "Projects", body, false);
    ASSERT_TRUE(created) << created.error();
    auto doc = v->notes().read(created->id);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->body, body);
    std::string rel = v->note_index().at(created->id);
    EXPECT_EQ(doc->revision, store::revision_of(v.read(rel)));
    EXPECT_EQ(doc->disk_folder_id, contract ? "wiki/projects" : "Projects");
    EXPECT_EQ(doc->folder_id, contract ? "Board" : "Projects");  // a new contract note is shelved in Inbox
    EXPECT_FALSE(doc->origin);
    EXPECT_EQ(doc->created_at, created->created_at);
  }
}

TEST(ReadNote, LineBreakAfterTheBlockOriginAndStampFallbacks) {
  Vault v(false);
  v.write("a.md", "---\r\nid: a\r\ncreated: not a stamp\r\nupdated: 2024-05-01\r\norigin: Work\r\n---\r\n\r\nbody\r\n");
  v.write("Trash/t.md", "---\nid: t\norigin: Work\npinned: true\n---\nbody");
  v.write("raw.md", "\n\nno block");
  ASSERT_TRUE(v->list());

  auto a = v->notes().read("a");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->body, "body\r\n");
  EXPECT_FALSE(a->origin);  // not in a sink
  EXPECT_EQ(a->updated_at, 1714521600000);
  EXPECT_EQ(a->created_at, store::file_modified_ms(v.root() / "a.md").first);

  auto t = v->notes().read("t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->origin, "Work");
  EXPECT_TRUE(t->pinned);
  EXPECT_EQ(t->body, "body");

  auto raw = v->notes().read(id_of(v, "raw.md"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, "\n\nno block");

  EXPECT_EQ(v->notes().read("missing").error(), "note not found: missing");
  EXPECT_EQ(store::to_json(*t).dump().substr(0, 50), R"({"id":"t","folderId":"Trash","diskFolderId":"Trash)");
}

TEST(ReadForAi, SecureRulesForRemoteAndLocalModels) {
  Vault v(true);
  v.write(".velkin/settings.json", R"({"secureLocalAi": false, "librarianRules": {"secureKeywords": ["bank pin"]}})");
  struct Case {
    std::string rel, text;
    bool remote_ok, local_ok;
  };
  const std::string token = "\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\n";
  const std::vector<Case> cases = {
      {"wiki/plain.md", "---\nid: p1\n---\nhello", true, true},
      {"wiki/yes.md", "---\nid: p2\nsecure: yes\n---\nx", false, false},
      {"wiki/empty.md", "---\nid: p3\nsecure:\n---\nx", false, false},
      {"wiki/false.md", "---\nid: p4\nsecure: false\n---\nx", true, true},
      {"wiki/ctx.md", "---\nid: p5\nsecureContext: true\n---\nx", false, false},
      {"wiki/ctx2.md", "---\nid: p6\nsecureContext: yes\n---\nx", true, true},
      {"wiki/allowed.md", "---\nid: p7\nsecure: true\nlocal_ai_allowed: true\n---\nx", false, true},
      {"wiki/token.md", "---\nid: p8\n---\nkey " + token, false, false},
      {"wiki/bank.md", "---\nid: p9\n---\n# My bank pin codes", false, false},
  };
  for (const auto& c : cases) v.write(c.rel, c.text);
  for (const auto& c : cases) {
    auto remote = v->notes().read_for_ai(c.rel, false);
    auto local = v->notes().read_for_ai(c.rel, true);
    EXPECT_EQ(remote.has_value(), c.remote_ok) << c.rel;
    EXPECT_EQ(local.has_value(), c.local_ok) << c.rel;
    if (remote) {
      EXPECT_EQ(*remote, c.text);
    } else {
      EXPECT_EQ(remote.error(), "This note is secure and can never be sent to a remote model.");
    }
    if (!c.local_ok) {
      EXPECT_EQ(local.error(),
                "This secure note is hidden from AI — turn Local AI access back on for it (or for this vault) to use it "
                "here.");
    }
  }
  v.write("notes/x.md", "---\nid: o\n---\nx");
  EXPECT_EQ(v->notes().read_for_ai("notes/x.md", false).error(), "not available to AI: notes/x.md");
  EXPECT_EQ(v->librarian_rules().secure_keywords, std::vector<std::string>{"bank pin"});
}

TEST(Overview, RootUnderHomeFoldersAndSortedFiles) {
  Vault v(false);
  v.write("b.md", "# b");
  v.write("B.md", "# B");
  v.write("Inbox/a.md", "# a");
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  auto overview_root = [&](const std::string& home) {
    ::setenv("HOME", home.c_str(), 1);
    auto o = v->notes().overview();
    return o ? o->root : o.error();
  };
  std::string root = v.root().string();
  EXPECT_EQ(overview_root(root), "~");
  EXPECT_EQ(overview_root(v.root().parent_path().string()), "~/v");
  std::string parent = v.root().parent_path().string();
  EXPECT_EQ(overview_root(parent.substr(0, parent.size() - 1)), root);  // a shared text prefix only
  ::setenv("HOME", saved.c_str(), 1);
  auto o = v->notes().overview();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->files, (std::vector<std::string>{"B.md", "Inbox/a.md", "b.md"}));
  EXPECT_NE(std::find(o->folders.begin(), o->folders.end(), "Inbox"), o->folders.end());
}

TEST(Tasks, FencesSinksChatsAndContinuations) {
  for (bool contract : {false, true}) {
    Vault v(contract);
    std::string wiki = contract ? "wiki/" : "";
    v.write(wiki + "t.md",
            "---\nid: t\n---\n# Tasks\n- [ ] Buy milk\n  and bread\n* [/] Draft\n1. [ ] Numbered\n- [x] done\n- [ ]   \n"
            "```\n- [ ] fenced\n```\n- [ ] After fence\n# Heading\n");
    v.write(contract ? "archive/a.md" : "Archive/a.md", "---\nid: a\n---\n- [ ] archived");
    v.write("chats/c.md", "---\nid: c\n---\n- [ ] chat task");
    auto tasks = v->notes().tasks();
    ASSERT_TRUE(tasks) << tasks.error();
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const auto& t : *tasks) got.emplace_back(t.text, t.line);
    std::vector<std::pair<std::string, std::uint64_t>> want = {
        {"Buy milk and bread", 1}, {"Draft", 3}, {"Numbered", 4}, {"After fence", 10}};
    if (!contract) want.insert(want.begin(), {"chat task", 0});
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << (contract ? "contract" : "plain");
  }
  EXPECT_EQ(store::stale_task_message(), "This task changed since the list was made — it refreshes on its own.");
}

TEST(SecureRepair, CandidatesInTheIntakeLaneOnly) {
  Vault v(true);
  v.write("wiki/_inbox/b.md", "---\nid: b\nsecure: true\n---\n\n# Bee");
  v.write("wiki/_inbox/a.md", "---\nid: a\nsecure: yes\n---\nAy");
  v.write("wiki/_inbox/noid.md", "---\nsecure: true\n---\nx");
  v.write("wiki/_inbox/open.md", "---\nid: o\nsecure: false\n---\nx");
  v.write("wiki/_inbox/.hidden.md", "---\nid: h\nsecure: true\n---\nx");
  v.write("wiki/_inbox/sub/deep.md", "---\nid: d\nsecure: true\n---\nx");
  v.write("wiki/_inbox/x.txt", "---\nid: x\nsecure: true\n---\nx");
  auto found = v->notes().secure_repair_candidates();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (store::SecureRepairCandidate{"a", "wiki/_inbox/a.md", "Ay", "wiki/_inbox"}));
  EXPECT_EQ(found[1], (store::SecureRepairCandidate{"b", "wiki/_inbox/b.md", "Bee", "wiki/_inbox"}));
  Vault plain(false);
  EXPECT_TRUE(plain->notes().secure_repair_candidates().empty());
}

// ---- writing

TEST(WriteNote, RetitleRenamesKeepsAliasAndTakesTheNextFreeName) {
  Vault v(false);
  auto created = v->notes().create_with_policy("Inbox", "# Groceries\n\nmilk", false);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(v.exists("Inbox/groceries.md"));
  v.write("Inbox/week-plan.md", "someone else's file");

  auto written = v->notes().write(created->id, "# Week plan\n\nmilk");
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(v.exists("Inbox/groceries.md"));
  EXPECT_EQ(v.read("Inbox/week-plan.md"), "someone else's file");
  EXPECT_EQ(v->note_index().at(created->id), "Inbox/week-plan (2).md");
  EXPECT_EQ(written->title, "Week plan");
  auto lines = v.lines("Inbox/week-plan (2).md");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), R"(aliases: ["Groceries"])");
  EXPECT_NE(std::find(written->aliases.begin(), written->aliases.end(), "Groceries"), written->aliases.end());

  auto doc = v->notes().read(created->id);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, "# Week plan\n\nmilk");
}

TEST(WriteNote, HandNamedFileFollowsItsTitleButTheRootWelcomeNoteStays) {
  Vault v(true);
  v.write("wiki/My File.md", "---\nid: m\ncreated: bogus\n---\n\n# Title\nx");
  v.write("Welcome to Velkin.md", "---\nid: w\n---\n\n# Hello\n");
  ASSERT_TRUE(v->list());
  auto m = v->notes().write("m", "# Title\nx");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(v->note_index().at("m"), "wiki/title.md");
  auto fm = store::parse_frontmatter(v.read("wiki/title.md")).frontmatter;
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->updated->size(), 10u);  // a contract vault writes the date alone
  EXPECT_TRUE(store::parse_stamp_ms(*fm->created));
  EXPECT_NE(*fm->created, "bogus");

  ASSERT_TRUE(v->notes().write("w", "# Something else"));
  EXPECT_TRUE(v.exists("Welcome to Velkin.md"));

  Vault plain(false);
  auto p = plain->notes().create_with_policy("", "# P", false);
  ASSERT_TRUE(p);
  ASSERT_TRUE(plain->notes().write(p->id, "# P\nmore"));
  auto pfm = store::parse_frontmatter(plain.read("p.md")).frontmatter;
  EXPECT_GT(pfm->updated->size(), 10u);  // a full stamp in a plain folder
}

TEST(WriteNote, SystemErrorTextCarriesTheNumber) {
  EXPECT_EQ(base::system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(store::read_saved_note_error("wiki/a.md", EACCES),
            "read saved note wiki/a.md: Permission denied (os error 13)");
}

TEST(GuardedWrite, RevisionsConflictsAndExpectedBody) {
  Vault v(false);
  auto created = v->notes().create_with_policy("Inbox", "# Note\n\none", false);
  ASSERT_TRUE(created);
  const std::string rel = v->note_index().at(created->id);
  const std::string before = v.read(rel);
  const std::string rev = store::revision_of(before);

  auto conflict = v->notes().write_if_revision_with_body_base(created->id, "# Note\n\ntwo", "fnv1a64:0000000000000000", {});
  EXPECT_EQ(conflict.error(), fmt::format("revision conflict: expected fnv1a64:0000000000000000, found {}; the file "
                                          "changed after it was opened",
                                          rev));
  auto blank = v->notes().write_if_revision_with_body_base(created->id, "# Note\n\ntwo", "  ", {});
  EXPECT_EQ(blank.error(), "expectedRevision is required; read the item immediately before editing it");
  auto wrong_base = v->notes().write_if_revision_with_body_base(created->id, "# Note\n\ntwo", "", std::string_view("other"));
  EXPECT_FALSE(wrong_base);
  EXPECT_EQ(v.read(rel), before);
  EXPECT_EQ(files_under(v.root() / "Inbox"), std::vector<std::string>{"note.md"});

  auto ok = v->notes().write_if_revision_with_body_base(created->id, "# Note\n\ntwo", rev, {});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->revision, store::revision_of(v.read(rel)));
  EXPECT_NE(ok->revision, rev);

  // A stale revision passes when the editor's base body is still the file's.
  auto rebased = v->notes().write_if_revision_with_body_base(created->id, "# Note\n\nthree", "", std::string_view("# Note\n\ntwo"));
  ASSERT_TRUE(rebased) << rebased.error();
  EXPECT_EQ(v->notes().read(created->id)->body, "# Note\n\nthree");
  EXPECT_FALSE(v.exists(rel + ".lock"));
}

TEST(GuardedWrite, LockHeldByALiveWriterIsRefusedAfterTheRetries) {
  Vault v(false);
  auto created = v->notes().create_with_policy("Inbox", "# Held", false);
  ASSERT_TRUE(created);
  const std::string rel = v->note_index().at(created->id);
  v.write(rel + ".lock", fmt::format("{}\n", ::getpid()));
  base::FakeClock clock;
  v->set_clock(clock);
  auto refused =
      v->notes().write_if_revision_with_body_base(created->id, "# Held\nx", store::revision_of(v.read(rel)), {});
  EXPECT_EQ(refused.error(),
            fmt::format("another writer is holding {} — try again in a moment", (v.root() / (rel + ".lock")).string()));
  EXPECT_TRUE(v.exists(rel + ".lock"));
}

TEST(CreateNote, LanesShelvesNamesAndTheIgnoreFile) {
  Vault plain(false);
  auto s = plain->notes().create_with_policy("Secure notes/Private", "# Pin", false);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(plain->note_index().at(s->id), "Secure notes/Private/pin.md");
  EXPECT_EQ(plain.lines("Secure notes/Private/pin.md"), (std::vector<std::string>{"aliases: []", "secure: true"}));
  EXPECT_EQ(plain.read(".gitignore"), "Secure notes/Private/pin.md\n");
  auto empty = plain->notes().create_with_policy("", "", false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(plain->note_index().at(empty->id), "untitled.md");
  auto again = plain->notes().create_with_policy("", "", false);
  EXPECT_EQ(plain->note_index().at(again->id), "untitled (2).md");

  Vault contract(true);
  auto c = contract->notes().create_with_policy("wiki/projects", "# Secret plan", true);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(contract->note_index().at(c->id), "wiki/_secure/secret-plan.md");
  EXPECT_EQ(contract.lines("wiki/_secure/secret-plan.md"),
            (std::vector<std::string>{"aliases: []", "owner: velkin", "shelf: [Inbox]", "reach: []", "area:", "summary:",
                                      "tags: []", "links: []", "secure: true"}));
  auto fm = store::parse_frontmatter(contract.read("wiki/_secure/secret-plan.md")).frontmatter;
  EXPECT_EQ(fm->id->size(), 26u);
  EXPECT_EQ(fm->created, fm->updated);
  EXPECT_EQ(contract->notes().create_with_policy("identity", "# x", false).error(),
            "this location is read-only to velkin in this vault — it writes Library notes, chats, and boards (refused: "
            "identity)");
  EXPECT_EQ(contract->notes().create_with_policy("wiki/.hidden", "# x", false).error(), "invalid folder name: \".hidden\"");
}

TEST(CreateNote, KeywordInTheTitleOrALaterWriteMakesANoteSecure) {
  Vault v(true);
  v.write(".velkin/settings.json", R"({"librarianRules": {"secureKeywords": ["bank pin"]}})");
  auto born = v->notes().create_with_policy("wiki", "# Bank PIN list", false);
  ASSERT_TRUE(born);
  EXPECT_EQ(v->note_index().at(born->id), "wiki/_secure/bank-pin-list.md");

  auto plain = v->notes().create_with_policy("wiki/money", "# Budget", false);
  ASSERT_TRUE(plain);
  auto moved = v->notes().write(plain->id, "# My bank pin codes");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(v->note_index().at(plain->id), "wiki/_secure/my-bank-pin-codes.md");
  EXPECT_EQ(moved->disk_folder_id, "wiki/_secure");
  auto lines = v.lines("wiki/_secure/my-bank-pin-codes.md");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "secure_origin: wiki/money"), lines.end());
  EXPECT_EQ(v.read(".gitignore"), "wiki/_secure/bank-pin-list.md\nwiki/_secure/my-bank-pin-codes.md\n");
}

TEST(CreateFolderAndDiscard, ExistingFolderBlankAndNonBlankNotes) {
  Vault v(false);
  auto folder = v->notes().create_folder("Trips", std::string_view("Vault"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, (store::FolderMeta{"Vault/Trips", "Trips", "Vault"}));
  EXPECT_TRUE(v->notes().create_folder("Trips", std::string_view("Vault")));
  EXPECT_EQ(v->notes().create_folder("a/b", std::nullopt).error(), "invalid folder name: \"a/b\"");

  auto blank = v->notes().create_with_policy("Inbox", " \n\t", false);
  auto full = v->notes().create_with_policy("Inbox", "# Words", false);
  ASSERT_TRUE(blank && full);
  EXPECT_EQ(v->notes().discard_blank(full->id).error(), "the note isn't blank — refusing to discard");
  std::string blank_rel = v->note_index().at(blank->id);
  ASSERT_TRUE(v->notes().discard_blank(blank->id));
  EXPECT_FALSE(v.exists(blank_rel));
  EXPECT_FALSE(v->note_index().contains(blank->id));
  ASSERT_EQ(v.trash.requests().size(), 1u);
  EXPECT_EQ(v.trash.requests()[0], v.root() / blank_rel);
}

TEST(WelcomeNote, OnlyInAnEmptyPlainFolderOpenedForWriting) {
  testing_support::TempDir dir;
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();
  auto inbox = files_under(dir / "v/Inbox");
  ASSERT_EQ(inbox, std::vector<std::string>{"welcome-to-velkin.md"});
  auto listing = store->list();
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->notes().size(), 1u);
  auto doc = store->notes().read(listing->notes()[0].id);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, store::kPlainFolderWelcome);
  EXPECT_TRUE(doc->body.starts_with("# Welcome to velkin\n\nThis folder is your corpus — every note"));
  EXPECT_TRUE(doc->body.ends_with("quietly rebuilds it.\n\nMake yourself at home.\n"));

  ASSERT_TRUE(vault::open_store(dir / "v", false));
  EXPECT_EQ(files_under(dir / "v/Inbox").size(), 1u);

  dir.write("hidden/.x", "");
  ASSERT_TRUE(vault::open_store(dir / "hidden", false));
  EXPECT_TRUE(files_under(dir / "hidden/Inbox").empty());

  std::filesystem::create_directories(dir / "ro");
  ASSERT_TRUE(vault::open_store(dir / "ro", true));
  EXPECT_TRUE(files_under(dir / "ro").empty());
}

TEST(Placement, ATakenNameIsNeverReplaced) {
  testing_support::TempDir dir;
  dir.write("a.md", "first");
  dir.write("src.md", "moving");
  int picks = 0;
  // The first pick claims a name that is already taken, as when another
  // program creates it between the choice and the rename.
  auto moved = store::move_to_free_name(
      dir.path(), dir / "src.md", [&] { return ++picks == 1 ? std::string("a.md") : std::string("b.md"); },
      [](const std::string&) -> base::Status { return {}; },
      [](const std::string& c, const std::string& e) { return c + ": " + e; });
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "b.md");
  EXPECT_EQ(dir.read("a.md"), "first");
  EXPECT_EQ(dir.read("b.md"), "moving");

  auto placed = platform::files::write_atomic_new(dir / "a.md", "new", platform::files::kWritePrefix);
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, platform::files::RenameOutcome::target_exists);
  EXPECT_EQ(dir.read("a.md"), "first");
  EXPECT_EQ(files_under(dir.path()), (std::vector<std::string>{"a.md", "b.md"}));
}

}  // namespace
