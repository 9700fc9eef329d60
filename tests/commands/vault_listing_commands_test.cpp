// The asynchronous views of the active vault by name (listing, tasks,
// search) and the reference-note listing across every registered root.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "store/root_operations.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// Checks what the front end receives when it lists, searches or collects tasks in the active
// vault, and how reference notes are gathered over several roots. Tests write small notes with
// fixed ids and dates, then compare the replies' values, order and member names through two
// helpers that pull one member, or the key names, out of the JSON. The commands read the root
// registered as \"default\", so a test adds it before calling them unless its absence is the
// point. Folder names decide much of the outcome, and differ between contract vaults and plain
// folders.
std::vector<std::string> values_of(const Json& array, std::string_view key) {
  std::vector<std::string> out;
  for (const Json& item : array) out.push_back(item[std::string(key)].get<std::string>());
  return out;
}

// Keeps the order in which the object yields its keys, so comparing the result checks member order
// as well as names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

using ListingCommandsTest = VaultCommandsTest;

TEST_F(ListingCommandsTest, EmptyVaultListsNothing) {
  write("empty/.keep", "");
  // The store is opened here directly, with a read-only profile, because add_root would open
  // \"default\" by another path. The .keep file must not show up as a note.
  auto opened = store::CorpusStore::open(tmp_ / "empty", store::RootProfile{.read_only = true});
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(state_->insert("default", std::move(*opened)));
  EXPECT_EQ(text("corpus_list"), R"({"folders":[],"notes":[]})");
  EXPECT_EQ(text("corpus_tasks"), "[]");
  EXPECT_EQ(text("corpus_search", R"({"query":"anything"})"), "[]");
}

TEST_F(ListingCommandsTest, ListingIsTheActiveVaultsOrdinaryEntries) {
  add_root("default", "home", true);
  add_root("work", "work");
  write("home/wiki/Projects/plan.md", "---\nid: P1\nupdated: 2024-01-01T00:00:00Z\n---\n# Plan\n");
  write("home/wiki/pinned.md", "---\nid: P0\nupdated: 2020-01-01T00:00:00Z\npinned: true\n---\n# Pinned\n");
  write("home/storage/excalidraw/b.excalidraw", "{}");
  write("home/identity/me.md", "# Me");  // a reference note: searched, never listed
  write("work/elsewhere.md", "# Elsewhere");

  // An argument the command does not know is ignored instead of being refused.
  Json listing = Json::parse(text("corpus_list", R"({"ignored":true})"));
  EXPECT_EQ(keys_of(listing), (std::vector<std::string>{"folders", "notes"}));
  // storage appears through its excalidraw subfolder alone, and identity is absent because it
  // holds a reference note.
  EXPECT_EQ(values_of(listing["folders"], "id"),
            (std::vector<std::string>{"storage/excalidraw", "wiki", "wiki/Projects"}));
  EXPECT_EQ(keys_of(listing["folders"][0]), (std::vector<std::string>{"id", "name", "parentId"}));
  // Pinned has the oldest date, 2020, yet leads because it is pinned. The drawing has no date in
  // its text and still comes before Plan from 2024. The note in the linked work root is missing.
  EXPECT_EQ(values_of(listing["notes"], "title"), (std::vector<std::string>{"Pinned", "b", "Plan"}));
  EXPECT_EQ(values_of(listing["notes"], "kind"), (std::vector<std::string>{"note", "board", "note"}));
  EXPECT_EQ(keys_of(listing["notes"][0]),
            (std::vector<std::string>{"id", "title", "snippet", "bodyEmpty", "aliases", "folderId", "diskFolderId",
                                      "createdAt", "updatedAt", "pinned", "origin", "kind"}));
}

// A narrowed listing holds the same values as the whole one: the members
// asked for, in the record's own order, of the notes asked for, in the
// listing's order, cut by the limit after both.
TEST_F(ListingCommandsTest, FieldsAndIdsNarrowTheListing) {
  add_root("default", "home", true);
  write("home/wiki/a.md", "---\nid: A\nupdated: 2024-03-01T00:00:00Z\naliases: [First]\n---\n# Alpha\nfirst words\n");
  write("home/wiki/b.md", "---\nid: B\nupdated: 2024-02-01T00:00:00Z\npinned: true\n---\n# Beta\n");
  write("home/trash/c.md", "---\nid: C\nupdated: 2024-01-01T00:00:00Z\n---\n# Gamma \"quoted\" \\ \x01\n");
  write("home/storage/excalidraw/d.excalidraw", "{}");
  // The whole listing is the yardstick: the expected results below are cut from it, so the cases
  // need no hand-written records.
  const Json whole = Json::parse(text("corpus_list"));
  // The note in the Trash is part of the count; the listing leaves it in.
  ASSERT_EQ(whole["notes"].size(), 4u);

  using Ids = std::optional<std::vector<std::string>>;
  const struct {
    std::string_view args;
    std::vector<std::string> fields;  // empty: every member
    Ids ids;                          // none: every note
    // Above the four notes written here, so cases without a limit of their own are not cut.
    std::size_t limit = 100;
  } cases[] = {
      {R"({"fields":["title","id"]})", {"id", "title"}, std::nullopt},
      {R"({"fields":["id","snippet"],"ids":["C","A","gone"]})", {"id", "snippet"}, Ids{{"A", "C"}}},
      {R"({"fields":["kind","origin","pinned","aliases"],"limit":2})", {"aliases", "pinned", "origin", "kind"},
       std::nullopt, 2},
      {R"({"ids":["storage/excalidraw/d.excalidraw","A"],"limit":1})", {}, Ids{{"A", "storage/excalidraw/d.excalidraw"}}, 1},
      {R"({"fields":["bodyEmpty","updatedAt"],"ids":[]})", {"bodyEmpty", "updatedAt"}, Ids{std::vector<std::string>{}}},
      {R"({"fields":null,"ids":null,"limit":null})", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Json expected = Json::array();
    for (const Json& note : whole["notes"]) {
      // The id filter runs before the limit is checked, so notes that were not asked for do not
      // use it up. With two ids and a limit of 1, the loop skips other notes, takes whichever of
      // the two the listing has first and stops at the second. An unknown id such as \"gone\"
      // matches nothing and is no error.
      if (c.ids && std::find(c.ids->begin(), c.ids->end(), note["id"].get<std::string>()) == c.ids->end()) continue;
      if (expected.size() == c.limit) break;
      if (c.fields.empty()) {
        expected.push_back(note);
        continue;
      }
      Json narrowed = Json::object();
      // The case table names the fields in the record's order, not the request's: a request for
      // title, id is expected to answer id, title.
      for (const std::string& field : c.fields) narrowed[field] = note[field];
      expected.push_back(narrowed);
    }
    const Json listing = Json::parse(text("corpus_list", c.args));
    // Narrowing applies to notes; the folders stay complete even when no note is left.
    EXPECT_EQ(listing["folders"], whole["folders"]) << c.args;
    EXPECT_EQ(listing["notes"], expected) << c.args;
    if (!expected.empty()) {
      // Checks the order of the members too; an empty result has no first note to look at.
      EXPECT_EQ(keys_of(listing["notes"][0]), keys_of(expected[0])) << c.args;
    }
  }

  // An unknown field fails the whole call and is named in the error, instead of being left out of
  // the records.
  EXPECT_EQ(call("corpus_list", R"({"fields":["id","body"]})"), failure("unknown note field: body"));
  EXPECT_EQ(call("corpus_list", R"({"fields":"id"})").has_value(), false);
}

TEST_F(ListingCommandsTest, TasksAreTheOpenTasksOfTheActiveVaultsNotes) {
  add_root("default", "home", true);
  write("home/wiki/tasks.md",
        "---\nid: T1\nupdated: 2024-03-01T00:00:00Z\n---\n"
        "- [ ] Buy milk\n"             // 0
        "* [/] In progress\n"          // 1
        "12. [ ] Ordered\n"            // 2
        "- [x] Done\n"                 // 3
        "- [ ]   \n"                   // 4: nothing after the box
        "-  [ ] two spaces\n"          // 5
        "12.[ ] no space\n"            // 6
        "- [ ] Multi\r\n"              // 7
        "  line continuation\n"        // 8
        "  - [ ] own task\n"           // 9
        "```\n- [ ] fenced\n```\n"     // 10-12
        "~~~\n- [ ] tilde\n~~~\n");    // 13-15
  write("home/wiki/second.md", "---\nid: T2\nupdated: 2023-01-01T00:00:00Z\n---\n# Second\n- [ ] Older note\n");
  // In a contract vault, open tasks under trash, archive and chats are left out, as is the
  // drawing's text.
  write("home/trash/t.md", "---\nid: X1\n---\n- [ ] in the Trash\n");
  write("home/archive/a.md", "---\nid: X2\n---\n- [ ] in the Archive\n");
  write("home/chats/c.md", "---\nid: X3\n---\n- [ ] in a chat\n");
  write("home/storage/excalidraw/b.excalidraw", "- [ ] not a note");

  EXPECT_EQ(text("corpus_tasks"),
            R"([{"noteId":"T1","noteTitle":"Buy milk","line":0,"text":"Buy milk"},)"
            R"({"noteId":"T1","noteTitle":"Buy milk","line":1,"text":"In progress"},)"
            R"({"noteId":"T1","noteTitle":"Buy milk","line":2,"text":"Ordered"},)"
            R"({"noteId":"T1","noteTitle":"Buy milk","line":7,"text":"Multi line continuation"},)"
            R"({"noteId":"T1","noteTitle":"Buy milk","line":9,"text":"own task"},)"
            R"({"noteId":"T1","noteTitle":"Buy milk","line":14,"text":"tilde"},)"
            R"({"noteId":"T2","noteTitle":"Second","line":1,"text":"Older note"}])");
}

TEST_F(ListingCommandsTest, ChatTasksCountInAPlainFolder) {
  // Without the contract marker, chats is an ordinary folder whose tasks count, while Trash is
  // still left out.
  add_root("default", "home");
  write("home/chats/c.md", "---\nid: C1\n---\n- [ ] from a chat\n");
  write("home/Trash/t.md", "---\nid: C2\n---\n- [ ] trashed\n");
  EXPECT_EQ(values_of(call("corpus_tasks").value(), "text"), (std::vector<std::string>{"from a chat"}));
}

TEST_F(ListingCommandsTest, FailuresOfTheAsyncFamily) {
  // No active vault registered.
  add_root("work", "work");
  // Having another root open does not help: the commands look for \"default\" and do not fall back
  // to work.
  for (std::string_view name : {"corpus_list", "corpus_tasks"}) {
    EXPECT_EQ(call(name), failure("corpus root unavailable: default")) << name;
  }
  EXPECT_EQ(call("corpus_search", R"({"query":"x"})"), failure("corpus root unavailable: default"));

  poison();
  for (std::string_view name : {"corpus_list", "corpus_tasks"}) {
    // The root is still missing, but the lock's error is the one reported, because the lock is
    // taken before the root is looked up.
    EXPECT_EQ(call(name), failure("corpus lock poisoned")) << name;
  }
  EXPECT_EQ(call("corpus_search", R"({"query":"x"})"), failure("corpus lock poisoned"));

  // A worker that ends abnormally answers with the command's own sentence.
  const std::pair<std::string_view, std::string_view> sentences[] = {
      {"corpus_list", "corpus list worker failed ({})"},
      {"corpus_tasks", "corpus tasks worker failed ({})"},
      {"corpus_search", "corpus search worker failed ({})"},
  };
  for (const auto& [name, sentence] : sentences) {
    // The table entry is inspected directly, so no worker has to fail. The sentence keeps its {}
    // placeholder for the detail to be filled in.
    const commands::CommandTable::Entry* entry = table_.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->kind, commands::CommandKind::Async) << name;
    EXPECT_EQ(entry->worker_failure, sentence);
  }
}

TEST_F(ListingCommandsTest, WalkFailureIsTheWalksSentence) {
  add_root("default", "home");
  write("home/x.md", "# x");
  // The vault's folder vanished after it was opened (an unplugged disk).
  fs::remove_all(tmp_ / "home");
  Reply listed = call("corpus_list");
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("read dir ")) << listed.error();
  // Both commands go through the same walk, so the tasks reply must equal the listing's error word
  // for word.
  EXPECT_EQ(call("corpus_tasks"), listed);
}

class SearchCommandTest : public VaultCommandsTest {
 protected:
  SearchCommandTest() {
    add_root("default", "home", true);
    // 230 matching notes are more than the upper limit of 200, so a result of 200 shows the cap at
    // work and not a shortage of notes. The padded numbers, such as n007, keep names and ids at
    // one width.
    for (int i = 0; i < 230; ++i) {
      write(fmt::format("home/wiki/many/n{:03}.md", i),
            fmt::format("---\nid: M{:03}\nupdated: 2024-01-01T00:00:00Z\n---\n# Apple {}\n", i, i));
    }
  }
  std::size_t hits(std::string_view args) { return call("corpus_search", args).value().size(); }
};

TEST_F(SearchCommandTest, LimitIsFiftyByDefaultOneForZeroAndAtMostTwoHundred) {
  EXPECT_EQ(hits(R"({"query":"apple"})"), 50u);
  EXPECT_EQ(hits(R"({"query":"apple","limit":null})"), 50u);
  EXPECT_EQ(hits(R"({"query":"apple","limit":0})"), 1u);
  EXPECT_EQ(hits(R"({"query":"apple","limit":7})"), 7u);
  EXPECT_EQ(hits(R"({"query":"apple","limit":200})"), 200u);
  EXPECT_EQ(hits(R"({"query":"apple","limit":1000})"), 200u);
  // The largest unsigned 64-bit value is still a valid argument and is cut to 200 without wrapping
  // round.
  EXPECT_EQ(hits(R"({"query":"apple","limit":18446744073709551615})"), 200u);

  // The same rule tested without a search: no value gives 50, zero is raised to 1 and 201 is
  // lowered to 200.
  EXPECT_EQ(store::effective_search_limit(std::nullopt), 50u);
  EXPECT_EQ(store::effective_search_limit(0), 1u);
  EXPECT_EQ(store::effective_search_limit(201), 200u);
}

TEST_F(SearchCommandTest, ArgumentErrorsAndBlankQueries) {
  EXPECT_EQ(call("corpus_search", R"({"limit":5})"),
            failure("invalid args `query` for command `corpus_search`: command corpus_search missing required key "
                    "query"));
  // A negative number is refused while the argument is read, so it is not raised to 1 as zero is.
  EXPECT_EQ(call("corpus_search", R"({"query":"apple","limit":-1})"),
            failure("invalid args `limit` for command `corpus_search`: invalid value: integer `-1`, expected u64"));
  EXPECT_EQ(call("corpus_search", R"({"query":"apple","limit":2.5})"),
            failure("invalid args `limit` for command `corpus_search`: invalid type: floating point `2.5`, expected "
                    "u64"));
  EXPECT_EQ(call("corpus_search", R"({"query":"apple","limit":"5"})"),
            failure("invalid args `limit` for command `corpus_search`: invalid type: string \"5\", expected u64"));
  EXPECT_EQ(call("corpus_search", R"({"query":"apple","includeReference":1})"),
            failure("invalid args `includeReference` for command `corpus_search`: invalid type: integer `1`, expected "
                    "a boolean"));
  EXPECT_EQ(text("corpus_search", R"({"query":""})"), "[]");
  // A query of nothing but white space counts as empty and finds nothing; it is neither an error
  // nor a match for every note.
  EXPECT_EQ(text("corpus_search", R"({"query":" \t\n"})"), "[]");
}

TEST_F(SearchCommandTest, HitsAreRankedNewestFirstThenById) {
  // KB and KA share a date, and the file names and the order of writing do not settle the tie
  // alone: the id puts KA first.
  write("home/wiki/k/b.md", "---\nid: KB\nupdated: 2024-05-01T00:00:00Z\n---\n# Kiwi\n");
  write("home/wiki/k/a.md", "---\nid: KA\nupdated: 2024-05-01T00:00:00Z\n---\n# Kiwi\n");
  write("home/wiki/k/c.md", "---\nid: KC\nupdated: 2024-06-01T00:00:00Z\n---\n# Kiwi\n");
  // The newest of the four, but kiwi stands in its body and not its title, so it ranks behind the
  // title matches.
  write("home/wiki/k/d.md", "---\nid: KD\nupdated: 2024-07-01T00:00:00Z\n---\n# Other\nkiwi in the body\n");
  Json found = call("corpus_search", R"({"query":"kiwi"})").value();
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(values_of(found, "id"), (std::vector<std::string>{"KC", "KA", "KB", "KD"}));
  EXPECT_EQ(keys_of(found[0]), (std::vector<std::string>{"id", "title", "folderId", "kind", "rank", "snippet",
                                                         "matchStart", "matchLen", "spans", "updatedAt"}));
  EXPECT_EQ(found[0]["title"], "Kiwi");
  EXPECT_EQ(found[0]["kind"], "note");
  // 2024-06-01T00:00:00Z in milliseconds: 1717200000 seconds times 1000.
  EXPECT_EQ(found[0]["updatedAt"], 1717200000000);
}

TEST_F(SearchCommandTest, ReferenceNotesOnlyWhenAskedFor) {
  write("home/identity/zebra.md", "# Zebra facts\nstripes");
  write("home/wiki/ordinary.md", "---\nid: Z1\n---\n# Zebra crossing\n");
  // Leaving the switch out, false and null have the same effect: the note under identity stays
  // hidden.
  for (std::string_view args : {R"({"query":"zebra"})", R"({"query":"zebra","includeReference":false})",
                                R"({"query":"zebra","includeReference":null})"}) {
    EXPECT_EQ(values_of(call("corpus_search", args).value(), "id"), (std::vector<std::string>{"Z1"})) << args;
  }
  std::vector<std::string> with = values_of(call("corpus_search", R"({"query":"zebra","includeReference":true})").value(), "title");
  // Sorted because this test is about which notes are found, not how they rank against each other.
  std::sort(with.begin(), with.end());
  EXPECT_EQ(with, (std::vector<std::string>{"Zebra crossing", "Zebra facts"}));
}

TEST_F(ListingCommandsTest, ReferenceNotesOfEveryRootWithWireIds) {
  // The roots are added out of order on purpose for the check below, which expects \"default\"
  // first and then alpha before beta.
  add_root("beta", "beta", true);
  add_root("default", "home", true);
  add_root("alpha", "alpha", true);
  add_root("plain", "plain");
  write("beta/identity/b.md", "# B");
  write("home/identity/h.md", "# H");
  write("alpha/history/2024/a.md", "---\nid: RA\nupdated: 2024-02-01T00:00:00Z\n---\n# A");
  write("alpha/MAP.md", "---\nupdated: 2023-02-01T00:00:00Z\n---\n# Map");
  write("plain/identity/p.md", "# Not reference in a plain folder");

  auto notes = store::all_reference_notes(*state_);
  ASSERT_TRUE(notes) << notes.error();
  std::vector<std::string> titles;
  for (const auto& note : *notes) titles.push_back(note.title);
  // Within alpha, A from 2024 comes before Map from 2023. The plain folder adds nothing, since its
  // identity folder has no special meaning without a contract.
  ASSERT_EQ(titles, (std::vector<std::string>{"H", "A", "Map", "B"}));

  const store::NoteMeta& home = (*notes)[0];
  const store::NoteMeta& alpha = (*notes)[1];
  // Returns a copy of alpha's cached reference notes, so the lock is released when the lambda ends
  // and the copy stays usable. The listing above has to run first, as the cache is dereferenced
  // unchecked.
  const auto bare = [&] {
    auto guard = state_->lock();
    return (*guard)->roots.at("alpha").cache()->reserved_notes;
  }();
  const auto original = std::find_if(bare.begin(), bare.end(), [](const auto& n) { return n.title == "A"; });
  ASSERT_NE(original, bare.end());
  // The stored note keeps its bare id, and the root's name and a colon are put in front in the
  // result. Folder ids are treated the same way, so history/2024 becomes alpha:history/2024.
  EXPECT_EQ(alpha.id, "alpha:" + original->id);
  EXPECT_EQ(alpha.folder_id, "alpha:" + original->folder_id);
  EXPECT_EQ(alpha.disk_folder_id, "alpha:history/2024");
  EXPECT_EQ(home.disk_folder_id, "identity");
  // Notes of \"default\" carry no prefix, so their ids match those the active vault's own commands
  // use.
  EXPECT_EQ(home.id.find(':'), std::string::npos);
  EXPECT_EQ((*notes)[3].disk_folder_id, "beta:identity");

  // Listing and search of the active vault never reach the linked roots.
  EXPECT_EQ(Json::parse(text("corpus_list"))["notes"], Json::array());
  // alpha has a reference note titled Map, yet asking for reference notes does not widen the
  // search beyond the active vault.
  EXPECT_EQ(text("corpus_search", R"({"query":"map","includeReference":true})"), "[]");
}

TEST_F(ListingCommandsTest, OneRootsWalkFailureFailsTheReferenceListing) {
  add_root("default", "home", true);
  add_root("alpha", "alpha", true);
  write("home/identity/h.md", "# H");
  fs::remove_all(tmp_ / "alpha");
  auto notes = store::all_reference_notes(*state_);
  // The home note could be read, but no partial list is returned: the result is the error from
  // alpha's walk.
  ASSERT_FALSE(notes);
  EXPECT_TRUE(notes.error().starts_with("read dir ")) << notes.error();

  poison();
  // alpha's folder is still gone, but taking the lock fails before any root is walked.
  EXPECT_EQ(store::all_reference_notes(*state_).error(), "corpus lock poisoned");
}

}  // namespace
