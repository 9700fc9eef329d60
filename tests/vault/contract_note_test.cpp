/*
 * Checks how a new note finds its place: the stem is validated, the root must be writable and open
 * in this run, and the text then selects the folder. Secure notes go to wiki/_secure and are
 * listed in .gitignore; others go to wiki/_inbox or to wiki, depending on a setting. Taken names
 * are numbered instead of overwritten. The fixture's lookup supplies the suppress set of the open
 * root, and written paths are expected to show up in it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "contract_write_fixture.h"
#include "store/notes.h"
#include "vault/contract_note.h"
#include "vault/open_store.h"

namespace {
namespace fs = std::filesystem;
using contract_testing::Vaults;
using testing_support::read_file;

// The lookup captures this and reads root at call time, so it works although root is filled in
// later by the constructor. The fixture must outlive each call that uses the lookup.
struct NoteVault : Vaults {
  std::string root;
  std::shared_ptr<store::SuppressSet> suppress = store::SuppressSet::create(clock);
  // The open roots of the running application: only the active vault.
  vault::OpenRootLookup open_roots =
      [this](const fs::path& folder) -> base::Result<std::shared_ptr<store::SuppressSet>> {
    // There are three outcomes: a set for an open root, a null pointer without an error for a root
    // that is not open, and an error when the lookup itself fails.
    if (folder == fs::path(root)) return suppress;
    return std::shared_ptr<store::SuppressSet>();
  };
  NoteVault() { root = active_contract_vault(); }
  base::Result<std::string> write(const std::string& stem, const std::string& contents) {
    return vault::tavrin_write_note(env, open_roots, {root, stem, contents});
  }
};

TEST(ContractNote, NumbersTakenNamesAndWritesTheTextUnchanged) {
  NoteVault v;
  // The mixed line breaks are deliberate: the note must be stored byte for byte, not normalised.
  std::string text = "---\ntitle: Idea\n---\n# Idea\r\nbody";
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto path = v.write("idea", text);
    ASSERT_TRUE(path) << path.error();
    paths.push_back(*path);
  }
  fs::path inbox = fs::path(v.root) / "wiki/_inbox";
  // Numbering starts at 2 and uses a space and brackets, a form no requested stem can have,
  // because stems follow the slug rules.
  EXPECT_EQ(paths, (std::vector<std::string>{(inbox / "idea.md").string(), (inbox / "idea (2).md").string(),
                                             (inbox / "idea (3).md").string()}));
  for (const auto& path : paths) {
    EXPECT_EQ(read_file(path), text);
    // The numbered path that was really used must be in the set, not the one first asked for.
    EXPECT_TRUE(v.suppress->contains(path));
  }
  EXPECT_FALSE(fs::exists(inbox / ".velkin-note-create.lock"));

  // A dangling link also takes a name; it is never written through.
  fs::create_symlink(v.dir / "nowhere.md", inbox / "link.md");
  // A plain existence test follows the link and reports the name as free, so the link itself has
  // to be looked at.
  EXPECT_EQ(v.write("link", "x"), (inbox / "link (2).md").string());
  EXPECT_FALSE(fs::exists(v.dir / "nowhere.md"));
}

TEST(ContractNote, TheLibrarianSettingChoosesInboxOrWiki) {
  // Only the JSON value false turns the inbox off. The string "false", broken JSON and a document
  // that is not an object all keep it.
  struct Case {
    const char* settings;  // nullptr: no settings file
    const char* folder;
  } cases[] = {
      {nullptr, "wiki/_inbox"},
      {R"({"brainEnabled": false})", "wiki"},
      {R"({"brainEnabled": true})", "wiki/_inbox"},
      {R"({"brainEnabled": "false"})", "wiki/_inbox"},
      {"not json", "wiki/_inbox"},
      {"[false]", "wiki/_inbox"},
  };
  for (const auto& c : cases) {
    // A new vault per case keeps the name n.md free, so no number gets into the expected path.
    NoteVault v;
    if (c.settings) v.dir.write("vault/.velkin/settings.json", c.settings);
    auto path = v.write("n", "text");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (fs::path(v.root) / c.folder / "n.md").string()) << (c.settings ? c.settings : "none");
  }

  NoteVault v;
  // A missing settings file means the default, but one that exists and cannot be read stops the
  // write instead of guessing a folder.
  fs::create_directories(fs::path(v.root) / ".velkin/settings.json");  // a folder cannot be read as the file
  auto refused = v.write("n", "text");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("read Librarian setting before note creation: ")) << refused.error();
}

TEST(ContractNote, SecureNotesGoToTheSecureLaneAndIntoGitignore) {
  NoteVault v;
  // The last line has no line break, so one must be added first; otherwise the entry would join it
  // as "node_moduleswiki/_secure/pin.md".
  v.dir.write("vault/.gitignore", "node_modules");
  std::string secure = "---\ntitle: s\n  secure: true  \n---\nkey";
  ASSERT_EQ(v.write("pin", secure), (fs::path(v.root) / "wiki/_secure/pin.md").string());
  ASSERT_EQ(v.write("pin", secure), (fs::path(v.root) / "wiki/_secure/pin (2).md").string());
  // The numbered copy needs an entry of its own, since the line for pin.md does not match "pin
  // (2).md".
  EXPECT_EQ(read_file(fs::path(v.root) / ".gitignore"),
            "node_modules\nwiki/_secure/pin.md\nwiki/_secure/pin (2).md\n");
  EXPECT_EQ(read_file(fs::path(v.root) / "wiki/_secure/pin.md"), secure);

  // Windows line endings do not hide the mark.
  std::string crlf = "---\r\nsecure: true\r\n---\r\nkey";
  EXPECT_EQ(v.write("win", crlf), (fs::path(v.root) / "wiki/_secure/win.md").string());
  EXPECT_EQ(read_file(fs::path(v.root) / "wiki/_secure/win.md"), crlf);

  // The block must open the text; the same lines after a body line leave the note in the ordinary
  // folder.
  EXPECT_EQ(v.write("later", "body\n---\nsecure: true\n---\n"), (fs::path(v.root) / "wiki/_inbox/later.md").string());
  EXPECT_EQ(v.write("other", "---\nsecure: false\n---\n"), (fs::path(v.root) / "wiki/_inbox/other.md").string());
}

// The note writer and the store's own secure-note writer change .gitignore
// side by side: both hold its lock file, so neither loses the other's lines.
TEST(ContractNote, SecureNoteLinesAndTheStoresLinesNeverLoseEachOther) {
  NoteVault v;
  v.env.clock = &base::real_clock();  // real waits on the lock
  v.dir.write("vault/.gitignore", "node_modules\n");
  auto store = vault::open_store(v.root, false);
  ASSERT_TRUE(store) << store.error();
  constexpr int kEach = 40;
  // Both threads spin until this is set, so their loops start close together and really overlap.
  std::atomic<bool> go = false;
  // One vector per thread, read after both joins, so no lock is needed around them.
  std::vector<std::string> failures_a, failures_b;
  std::thread notes([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kEach; ++i) {
      auto written = v.write(fmt::format("a{}", i), "---\nsecure: true\n---\nkey");
      if (!written) failures_a.push_back(written.error());
    }
  });
  std::thread lines([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kEach; ++i) {
      auto listed = store->notes().gitignore_add(fmt::format("wiki/_secure/b{}.md", i));
      if (!listed) failures_b.push_back(listed.error());
    }
  });
  go = true;
  notes.join();
  lines.join();
  EXPECT_EQ(failures_a, std::vector<std::string>{});
  EXPECT_EQ(failures_b, std::vector<std::string>{});
  std::string missing;
  const std::string text = read_file(fs::path(v.root) / ".gitignore");
  for (const char* who : {"a", "b"}) {
    for (int i = 0; i < kEach; ++i) {
      // The break on both sides proves that each entry is a whole line, not glued to its
      // neighbour. The first entry has one in front too, as node_modules precedes it.
      std::string line = fmt::format("\nwiki/_secure/{}{}.md\n", who, i);
      if (text.find(line) == std::string::npos) missing += line;
    }
  }
  // All 80 entries must be present, 40 from each thread; lost ones are named in the failure.
  EXPECT_EQ(missing, "") << text;
  EXPECT_TRUE(text.starts_with("node_modules\n"));
}

TEST(ContractNote, RecognisesTheSecureMark) {
  EXPECT_TRUE(vault::note_is_secure("---\nsecure: true\n---\n"));
  EXPECT_TRUE(vault::note_is_secure("---\r\nsecure: true\r\n---\r\n"));
  // The breaks may be mixed within one block here, whereas vault::front_matter_range wants the
  // closing marker to use the opening's break.
  EXPECT_TRUE(vault::note_is_secure("---\r\ntitle: a\nsecure: true\n---\n"));
  EXPECT_FALSE(vault::note_is_secure("---\nsecure: true\n"));  // never closed
  EXPECT_FALSE(vault::note_is_secure("---\nsecure: yes\n---\n"));
  EXPECT_FALSE(vault::note_is_secure("secure: true\n"));
}

TEST(ContractNote, RefusesBadStemsRootsAndLinkedLanes) {
  NoteVault v;
  // Stems share the rule for chat slugs, which is why the message speaks of a chat.
  EXPECT_EQ(v.write("My idea", "x").error(), R"(unsafe chat slug: "My idea")");
  EXPECT_EQ(v.write("Idea", "x").error(), R"(unsafe chat slug: "Idea")");
  // Validation comes first: a refused stem does not even create the wiki folder.
  EXPECT_FALSE(fs::exists(fs::path(v.root) / "wiki"));

  // Linked with permission to write, but not open in this run.
  auto brain = v.make_vault("brain");
  v.add_brain(brain, vault::TavrinPerms::ChatsInbox);
  // The permission is there, but the lookup returns a null set for this root, and that alone makes
  // it unavailable.
  EXPECT_EQ(vault::tavrin_write_note(v.env, v.open_roots, {brain.string(), "n", "x"}).error(),
            "corpus root unavailable: " + brain.string());
  fs::create_directories(v.dir / "plain");
  v.add_folder(v.dir / "plain");
  // This folder is not open either, yet the error is about permission, so that check comes before
  // the lookup.
  EXPECT_EQ(vault::tavrin_write_note(v.env, v.open_roots, {(v.dir / "plain").string(), "n", "x"}).error(),
            "this vault is read-only for Velkin");

  vault::OpenRootLookup poisoned = [](const fs::path&) -> base::Result<std::shared_ptr<store::SuppressSet>> {
    return base::fail("corpus lock poisoned");
  };
  EXPECT_EQ(vault::tavrin_write_note(v.env, poisoned, {v.root, "n", "x"}).error(), "corpus lock poisoned");

  fs::create_directories(v.dir / "outside");
  fs::create_directories(fs::path(v.root) / "wiki");
  fs::create_directory_symlink(v.dir / "outside", fs::path(v.root) / "wiki/_inbox");
  EXPECT_EQ(v.write("n", "x").error(), "refusing symlink inside the corpus: wiki/_inbox");
  // The linked inbox stays in place. A secure note does not pass through it, so its own folder has
  // to be checked separately.
  fs::create_directory_symlink(v.dir / "outside", fs::path(v.root) / "wiki/_secure");
  EXPECT_EQ(v.write("n", "---\nsecure: true\n---\n").error(), "refusing symlink inside the corpus: wiki/_secure");
  EXPECT_TRUE(fs::is_empty(v.dir / "outside"));
}

TEST(ContractNote, NeverCopiesALinkedGitignore) {
  NoteVault v;
  v.dir.write("private.txt", "secret words");
  fs::create_symlink(v.dir / "private.txt", fs::path(v.root) / ".gitignore");
  EXPECT_EQ(v.write("s", "---\nsecure: true\n---\n").error(), "refusing symlink inside the corpus: .gitignore");
  EXPECT_EQ(read_file(v.dir / "private.txt"), "secret words");
  // The entry in .gitignore is a condition for the note: if it cannot be made, no secure file may
  // be left behind that version control could pick up.
  EXPECT_FALSE(fs::exists(fs::path(v.root) / "wiki/_secure/s.md"));
}

}  // namespace
