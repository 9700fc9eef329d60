// The named settings files in .velkin, the on-device access switch for
// secure notes, the Librarian switch, filer fields and the area list.
#include "store/settings_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "organizer/filer_fields.h"
#include "organizer/librarian_enabled_store.h"
#include "store/corpus_store.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

// An empty settings argument writes no file at all, so callers use it for the case of a vault
// without settings. The marker file must be written before the open. Failure throws because
// gtest's ASSERT macros need a function returning void; the runner reports the exception as a
// failed test.
CorpusStore open_vault(const TempDir& dir, std::string_view settings = {}) {
  dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  if (!settings.empty()) dir.write("v/.velkin/settings.json", settings);
  auto store = vault::open_store(dir / "v", false);
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

TEST(SettingsFiles, NamesReadAndWrite) {
  for (auto [name, file] : std::vector<std::pair<std::string, std::string>>{{"settings", "settings.json"},
                                                                            {"views", "views.json"},
                                                                            {"main", "main.json"},
                                                                            {"viewstate", "viewstate.json"},
                                                                            {"organizer", "organizer.json"},
                                                                            {"background", "background.json"}}) {
    EXPECT_EQ(store::settings_file_name(name).value(), file);
  }
  TempDir dir;
  CorpusStore store = open_vault(dir);
  // Names match exactly: a capital letter, the file name in place of the short name, and an empty
  // name are all refused, for reads and writes alike. The empty name gives a sentence that ends
  // right after the colon and space.
  for (std::string_view bad : {"chat-folders", "Settings", "settings.json", ""}) {
    EXPECT_EQ(store.dot_read(bad).error(), fmt::format("unknown settings file: {}", bad));
    EXPECT_EQ(store.dot_write(bad, "{}").error(), fmt::format("unknown settings file: {}", bad));
  }
  // No settings file was written here, so an absent file reads as an empty JSON object and not as
  // an error.
  EXPECT_EQ(store.dot_read("settings").value(), "{}");
  // The space after the colon and the final newline would be lost if the text were parsed and
  // written out again, so the next two checks prove the bytes are kept as given.
  ASSERT_TRUE(store.dot_write("viewstate", "{\"a\": 1}\n"));
  EXPECT_EQ(dir.read("v/.velkin/viewstate.json"), "{\"a\": 1}\n");
  EXPECT_EQ(store.dot_read("viewstate").value(), "{\"a\": 1}\n");
  // Nothing but the file itself is left behind.
  for (const auto& entry : fs::directory_iterator(dir / "v/.velkin")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velkin-write-"));
  }
}

TEST(SettingsFiles, WritesRefusedForReadOnlyAndOutOfRange) {
  TempDir dir;
  CorpusStore store = open_vault(dir, "{\"keep\":true}");
  // The store was opened writable, so the refusal must come from this flag being consulted at the
  // time of the write.
  store.set_read_only(true);
  EXPECT_EQ(store.dot_write("settings", "{}").error(),
            "this vault is connected read-only — allow writes in Settings → Location first");
  EXPECT_EQ(dir.read("v/.velkin/settings.json"), "{\"keep\":true}");

  // Contract 3.3 still opens, unlike a broken vault; only the write is refused, with a different
  // sentence from the read-only switch.
  dir.write("old/tavrin.json", R"({"id":"qv_o","contract":"3.3"})");
  auto old = vault::open_store(dir / "old", false);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->dot_write("settings", "{}").error(),
            "this vault's format is outside the range velkin supports — it opens read-only");
}

TEST(SettingsFiles, UnreadableFileIsReportedByName) {
  TempDir dir;
  CorpusStore store = open_vault(dir);
  // A folder in the file's place makes the read fail whatever the user's permissions, even for
  // root. create_directory makes only the last part of the path, so .velkin has to exist once the
  // vault is open.
  fs::create_directory(dir / "v/.velkin/settings.json");
  auto read = store.dot_read("settings");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("read settings: ")) << read.error();
}

// On-device models may read secure notes only when the vault says so
// explicitly; a missing or damaged settings file keeps them out.
TEST(SecureLocalAi, FailsClosed) {
  // Only a JSON object holding the boolean true allows access. The third text has the right key
  // and value but lacks its closing brace, so it is refused: the whole text must parse. The failed
  // read is passed in as an error, not as text.
  const std::vector<std::pair<base::Result<std::string>, bool>> cases = {
      {std::string("{}"), false},  // what a missing file reads as
      {std::string("not json"), false},
      {std::string("{\"secureLocalAi\": true"), false},
      {std::string("[true]"), false},
      {std::string("{\"secureLocalAi\": \"yes\"}"), false},
      {std::string("{\"secureLocalAi\": false}"), false},
      {base::fail("read settings: denied"), false},
      {std::string("{\"secureLocalAi\": true}"), true},
  };
  for (const auto& [text, allowed] : cases) {
    EXPECT_EQ(store::secure_local_ai_setting(text), allowed) << (text ? *text : text.error());
  }

  TempDir dir;
  CorpusStore missing = open_vault(dir);
  // With no lines from a note, the vault's setting alone decides; the next check shows that a note
  // can also grant what the vault does not.
  EXPECT_FALSE(missing.local_ai_allowed({}));
  EXPECT_TRUE(missing.local_ai_allowed({"local_ai_allowed: true"}));

  TempDir on_dir;
  CorpusStore on = open_vault(on_dir, "{\"secureLocalAi\": true}");
  EXPECT_TRUE(on.local_ai_allowed({}));
  // The note's own first line decides over the vault.
  EXPECT_FALSE(on.local_ai_allowed({"tags: x", "local_ai_allowed: no", "local_ai_allowed: true"}));
}

TEST(LibrarianSwitch, FromTheSettingsFile) {
  // The default is the reverse of the secure-notes switch: only the boolean false turns the
  // Librarian off, while the string "no" and text that is not JSON leave it on.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},  // no file
      {"{\"brainEnabled\": true}", true},
      {"{\"brainEnabled\": \"no\"}", true},
      {"not json", true},
      {"{\"brainEnabled\": false}", false},
  };
  for (const auto& [settings, on] : cases) {
    TempDir dir;
    CorpusStore store = open_vault(dir, settings);
    auto enabled = organizer::librarian_enabled(store);
    EXPECT_EQ(enabled.has_value(), on) << settings;
    if (!on) {
      EXPECT_EQ(enabled.error(), "This vault's Librarian is off — nothing files or enriches it.");
    }
  }
  TempDir dir;
  CorpusStore store = open_vault(dir);
  // Damaged text counts as on, but a file that cannot be read at all counts as off.
  fs::create_directory(dir / "v/.velkin/settings.json");  // unreadable
  EXPECT_FALSE(organizer::librarian_enabled(store));
}

TEST(FilerFields, SetReplaceAndRemove) {
  TempDir dir;
  // The space before the colon in the area line is deliberate: removing the field below must still
  // find it.
  dir.write("v/wiki/n.md",
            "---\nid: N\ncreated: 2024-01-01T00:00:00Z\nupdated: 2024-01-02T00:00:00Z\npinned: false\n"
            "area : old\ntags: a\nsummary: first\n---\n\nBody stays.\n");
  dir.write("v/wiki/bare.md", "no block here\n");
  CorpusStore store = open_vault(dir);

  // Key and value are both trimmed, so this stores "tags: b, c". The note is named by path here
  // and by its id in the next two calls.
  ASSERT_TRUE(organizer::set_ai_field(store, "wiki/n.md", "  tags  ", " b, c "));
  ASSERT_TRUE(organizer::set_ai_field(store, "N", "summary", "second"));
  // A value of nothing but spaces removes the whole line instead of leaving an empty field.
  ASSERT_TRUE(organizer::set_ai_field(store, "N", "area", "   "));
  // Replaced fields keep their position, and the lines the filer did not set, the updated time
  // included, stay as they were.
  EXPECT_EQ(dir.read("v/wiki/n.md"),
            "---\nid: N\ncreated: 2024-01-01T00:00:00Z\nupdated: 2024-01-02T00:00:00Z\npinned: false\n"
            "tags: b, c\nsummary: second\n---\n\nBody stays.\n");
  EXPECT_FALSE(fs::exists(dir / "v/wiki/n.md.lock"));
  EXPECT_GT(store.suppress()->generation(), 0u);

  // A note without a front matter block gets one, with the new field last before the closing
  // marker and the old text after it.
  ASSERT_TRUE(organizer::set_ai_field(store, "wiki/bare.md", "area", "Projects"));
  std::string bare = dir.read("v/wiki/bare.md");
  EXPECT_TRUE(bare.find("area: Projects\n---\n") != std::string::npos) << bare;
  EXPECT_TRUE(bare.ends_with("no block here\n")) << bare;

  EXPECT_EQ(organizer::set_ai_field(store, "N", "title", "x").error(), "`title` is not a filer-writable field");
  EXPECT_EQ(organizer::set_ai_field(store, "NOPE", "tags", "x").error(), "note not found: NOPE");
}

TEST(FilerFields, RefusedWhenTheLibrarianIsOffOrTheNoteIsLocked) {
  TempDir dir;
  dir.write("v/wiki/locked.md", "---\nid: L\nlocked: true\n---\nx");
  CorpusStore store = open_vault(dir);
  // No settings file exists yet, so the Librarian is on and the note's own lock is what refuses.
  EXPECT_EQ(organizer::set_ai_field(store, "wiki/locked.md", "tags", "x").error(),
            "note is locked — the filer must not touch it");
  EXPECT_EQ(dir.read("v/wiki/locked.md"), "---\nid: L\nlocked: true\n---\nx");

  // The store is already open, so the switch must be read again for each edit. The note is still
  // locked, yet the Librarian's sentence comes back, which fixes the order of the two checks.
  dir.write("v/.velkin/settings.json", "{\"brainEnabled\": false}");
  EXPECT_EQ(organizer::set_ai_field(store, "wiki/locked.md", "tags", "x").error(),
            "This vault's Librarian is off — nothing files or enriches it.");
}

TEST(Areas, RealVisibleFoldersUnderWiki) {
  TempDir dir;
  for (std::string_view folder : {"Projects", "_inbox", ".hidden", "Templates"}) {
    fs::create_directories(dir / "v/wiki" / folder);
  }
  dir.write("v/wiki/Readme.md", "x");
  CorpusStore store = open_vault(dir);
  // The link points at a folder that does count, so only its being a link can keep it out of the
  // list.
  fs::create_directory_symlink(dir / "v/wiki/Projects", dir / "v/wiki/Linked");
  EXPECT_EQ(store.area_names(), std::vector<std::string>{"Projects"});
}

}  // namespace
