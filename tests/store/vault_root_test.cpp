// Opening vault roots (contract vaults and plain folders), zones and lanes,
// the write guards, the note index cache file, secure keywords in names and
// image signatures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "organizer/librarian_write_guard.h"
#include "store/corpus_store.h"
#include "store/image_magic.h"
#include "store/index_file.h"
#include "store/secure_keywords.h"
#include "store/vault_zones.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using store::VaultZone;
using testing_support::TempDir;

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void write_marker(const TempDir& dir, std::string_view rel_root, std::string_view contract) {
  std::string text =
      contract.empty() ? R"({"id":"qv_test"})" : fmt::format(R"({{"id":"qv_test","contract":"{}"}})", contract);
  dir.write(fmt::format("{}/tavrin.json", rel_root), text);
}

TEST(OpenPlainFolder, EmptyFolderGetsVelkinAndTheSevenLanes) {
  TempDir dir;
  auto store = vault::open_store(dir / "new/vault", false);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->root(), dir / "new/vault");
  EXPECT_TRUE(store->unrestricted());
  EXPECT_FALSE(store->out_of_range());
  EXPECT_FALSE(store->read_only());
  EXPECT_TRUE(store->system_trash());
  EXPECT_EQ(entries_of(dir / "new/vault"), (std::vector<std::string>{".velkin", "Archive", "Board", "Inbox",
                                                                     "Secure notes", "Storage", "Trash", "Vault"}));
  // The welcome note written into the new folder is the one mark so far.
  EXPECT_EQ(store->suppress()->generation(), 1u);
  EXPECT_FALSE(store->cache());
}

TEST(OpenPlainFolder, MarkerTracesSuppressLanes) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    bool lanes;
  };
  const std::vector<Case> cases = {
      {"only a hidden file", {{".DS_Store", "x"}}, true},
      {"an invalid tavrin.json", {{"tavrin.json", "{\"id\":\"nope\"}"}}, false},
      // Healed into a contract vault, which never gets lanes from opening.
      {"marker backup in .velkin", {{"note.md", "x"}, {".velkin/tavrin.json", R"({"id":"qv_x"})"}}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [rel, text] : c.files) dir.write("v/" + rel, text);
    auto store = vault::open_store(dir / "v", false);
    ASSERT_TRUE(store) << c.name << ": " << store.error();
    EXPECT_EQ(fs::exists(dir / "v/Inbox"), c.lanes) << c.name;
  }
}

TEST(OpenPlainFolder, ReadOnlyCreatesNothing) {
  TempDir dir;
  auto missing = vault::open_store(dir / "missing", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), fmt::format("read-only corpus does not exist: {}", (dir / "missing").string()));
  EXPECT_FALSE(fs::exists(dir / "missing"));

  dir.write("v/a.md", "# A");
  auto store = vault::open_store(dir / "v", true);
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(store->read_only());
  EXPECT_EQ(store->search_index(), nullptr);
  EXPECT_EQ(entries_of(dir / "v"), std::vector<std::string>{"a.md"});
  auto refused = store->ensure_writable("a.md");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this vault is connected read-only — allow writes in Settings → Location first");
}

TEST(OpenPlainFolder, LaneThatIsAFileStopsTheOpen) {
  TempDir dir;
  dir.write("v/Inbox", "a file where a folder belongs");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().starts_with("create reserved folder Inbox: ")) << store.error();
}

TEST(OpenWithProfile, TheProfileDecidesAndTheMarkerIsNotRead) {
  // A contract profile on a folder without any marker: no lanes, the Library guard.
  TempDir dir;
  auto contract = CorpusStore::open(dir / "c", store::RootProfile{.contract = true, .out_of_range = true});
  ASSERT_FALSE(contract);  // a contract vault is never created by opening it
  dir.write("c/.keep", "");
  contract = CorpusStore::open(dir / "c", store::RootProfile{.contract = true, .out_of_range = true});
  ASSERT_TRUE(contract) << contract.error();
  EXPECT_FALSE(contract->unrestricted());
  EXPECT_TRUE(contract->out_of_range());
  EXPECT_EQ(entries_of(dir / "c"), (std::vector<std::string>{".keep", ".velkin"}));

  // A plain profile on a folder holding a valid marker: written everywhere.
  write_marker(dir, "p", "3.8");
  auto plain = CorpusStore::open(dir / "p", store::RootProfile{});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(plain->unrestricted());
  EXPECT_TRUE(fs::exists(dir / "p/Inbox"));

  // Marker traces keep the lanes away, nothing else.
  dir.write("t/a.md", "x");
  auto traced = CorpusStore::open(dir / "t", store::RootProfile{.marker_traces = true});
  ASSERT_TRUE(traced) << traced.error();
  EXPECT_TRUE(traced->unrestricted());
  EXPECT_EQ(entries_of(dir / "t"), (std::vector<std::string>{".velkin", "a.md"}));
}

TEST(OpenAdopted, NeedsAnExistingFolderAndMakesNoLanes) {
  TempDir dir;
  auto missing = CorpusStore::open_adopted(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(fmt::format("canonicalize {}: ", (dir / "missing").string())));

  dir.write("f/a.md", "x");
  auto store = CorpusStore::open_adopted(dir / "f");
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(store->unrestricted());
  EXPECT_FALSE(store->read_only());
  EXPECT_EQ(entries_of(dir / "f"), (std::vector<std::string>{".velkin", "a.md"}));
}

TEST(OpenContractVault, KindFlagsAndNoLanes) {
  struct Case {
    std::string contract;
    bool out_of_range;
  };
  for (const Case& c : {Case{"3.8", false}, Case{"3.4", false}, Case{"3.3", true}, Case{"3.9", true}, Case{"", true}}) {
    TempDir dir;
    write_marker(dir, "v", c.contract);
    auto store = vault::open_store(dir / "v", false);
    ASSERT_TRUE(store) << store.error();
    EXPECT_FALSE(store->unrestricted());
    EXPECT_EQ(store->out_of_range(), c.out_of_range) << c.contract;
    EXPECT_EQ(store->search_index() != nullptr, !c.out_of_range) << c.contract;
    // No lanes: a contract vault's skeleton is made when it is created.
    auto names = entries_of(dir / "v");
    std::erase_if(names, [](const std::string& name) { return name.starts_with('.') && name != ".velkin"; });
    EXPECT_EQ(names, (std::vector<std::string>{".velkin", "tavrin.json"}));
    auto guard = store->ensure_writable("wiki/a.md");
    if (c.out_of_range) {
      ASSERT_FALSE(guard);
      EXPECT_EQ(guard.error(), "this vault's format is outside the range velkin supports — it opens read-only");
    } else {
      EXPECT_TRUE(guard) << guard.error();
    }
  }
}

TEST(OpenContractVault, HealsAMisplacedMarkerWhenWritable) {
  TempDir dir;
  dir.write("v/assets/tavrin.json", R"({"id":"qv_moved","contract":"3.8"})");
  auto read_only = vault::open_store(dir / "v", true);
  ASSERT_TRUE(read_only);
  EXPECT_TRUE(read_only->unrestricted());
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();
  EXPECT_FALSE(store->unrestricted());
  EXPECT_TRUE(fs::exists(dir / "v/tavrin.json"));
}

TEST(Zones, ContractVaultPaths) {
  const std::vector<std::pair<std::string, VaultZone>> cases = {
      {"/wiki/a.md", VaultZone::Library},
      {"wiki", VaultZone::Library},
      {"wikix", VaultZone::Other},
      {"chats/x.md", VaultZone::Library},
      {"Welcome to Velkin.md", VaultZone::Library},
      {"storage/excalidraw", VaultZone::Library},
      {"storage/excalidraw/b.excalidraw", VaultZone::Library},
      {"storage/excalidrawx", VaultZone::Storage},
      {"storage", VaultZone::Storage},
      {"inbox.md", VaultZone::Reserved},
      {"MAP.md", VaultZone::Reserved},
      {"identity/me.md", VaultZone::Reserved},
      {"history", VaultZone::Reserved},
      {"sub/inbox.md", VaultZone::Other},
      {"Trash/x", VaultZone::Library},
      {"archive", VaultZone::Library},
      {"Archive2", VaultZone::Other},
      {"", VaultZone::Other},
  };
  for (const auto& [path, zone] : cases) {
    EXPECT_EQ(store::classify_vault_path(false, path), zone) << path;
    EXPECT_EQ(store::classify_vault_path(true, path), VaultZone::Library) << path;
  }
  EXPECT_FALSE(store::in_lifecycle_sink("/trash"));  // no leading "/" skipped here
}

TEST(Zones, LaneDiskPath) {
  const std::vector<std::tuple<bool, std::string, std::string>> cases = {
      {false, "Archive", "archive"}, {false, "Archive/x/y.md", "archive/x/y.md"},
      {false, "Trash/x", "trash/x"}, {false, "Archive2", "Archive2"},
      {false, "trash/x", "trash/x"}, {true, "Trash/x", "Trash/x"},
  };
  for (const auto& [unrestricted, in, out] : cases) EXPECT_EQ(store::lane_disk_path(unrestricted, in), out) << in;
}

TEST(WriteGuards, ContractVaultRefusesOutsideLibrary) {
  TempDir dir;
  write_marker(dir, "v", "3.8");
  dir.write("v/wiki/_secure/s.md", "---\nid: s\n---\nbody");
  dir.write("v/wiki/locked.md", "---\nid: l\nlocked: true\nsecure: true\n---\nbody");
  dir.write("v/wiki/secure.md", "---\nid: x\nsecure: yes\n---\nbody");
  dir.write("v/wiki/plain.md", "# plain");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store) << store.error();

  auto library_refusal = [](std::string_view shown) {
    return fmt::format(
        "this location is read-only to velkin in this vault — it writes Library notes, chats, and boards (refused: {})",
        shown);
  };
  const std::vector<std::pair<std::string, std::string>> ordinary = {
      {"wiki/new.md", ""},
      {"storage/excalidraw/b.excalidraw", ""},
      {"storage/a.png", library_refusal("storage/a.png")},
      {"MAP.md", library_refusal("MAP.md")},
      {"", library_refusal("<root>")},
      {"../x.md", "path must stay relative to the corpus: ../x.md"},
  };
  for (const auto& [path, error] : ordinary) {
    auto guard = store->ensure_writable(path);
    EXPECT_EQ(guard ? std::string() : guard.error(), error) << path;
  }

  const std::vector<std::pair<std::string, std::string>> librarian = {
      {"wiki/new.md", ""},
      {"wiki", ""},
      {"wiki/plain.md", ""},
      {"/wiki/plain.md", "path must stay relative to the corpus: /wiki/plain.md"},
      {"chats/c.md", "the Librarian may only write the vault's Library (refused: chats/c.md)"},
      {"wiki/locked.md", "note is locked — the filer must not touch it"},
      {"wiki/secure.md", "note is secure — the organizer must not touch it"},
      {"wiki/_secure/s.md", "note is secure — the organizer must not touch it"},
  };
  for (const auto& [path, error] : librarian) {
    auto guard = organizer::librarian_write_guard(*store, path);
    EXPECT_EQ(guard ? std::string() : guard.error(), error) << path;
  }
  store->set_read_only(true);
  EXPECT_EQ(organizer::librarian_write_guard(*store, "wiki/new.md").error(),
            "this vault is connected read-only — the Librarian may not write it");
}

TEST(WriteGuards, LibrarianRefusesPlainAndOutOfRange) {
  TempDir dir;
  auto plain = vault::open_store(dir / "p", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(organizer::librarian_write_guard(*plain, "wiki/a.md").error(), "the Librarian only runs in a Velkin vault");
  EXPECT_TRUE(plain->ensure_writable("anything/at/all.md"));

  write_marker(dir, "old", "3.3");
  auto old = vault::open_store(dir / "old", false);
  ASSERT_TRUE(old);
  EXPECT_EQ(organizer::librarian_write_guard(*old, "wiki/a.md").error(),
            "this vault's format is outside the range velkin supports — the Librarian may not write it");
}

TEST(IndexFile, ParseAcceptsBothShapesAndRefusesTheRest) {
  auto object = store::parse_index_file(R"({"version":1,"extra":{"x":[1,{"y":null}]},"notes":{"A":"a.md"}} )");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(*object, (store::NoteIndex{{"A", "a.md"}}));
  auto array = store::parse_index_file(R"([7, {"B":"x/b.md"}])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, (store::NoteIndex{{"B", "x/b.md"}}));
  for (std::string_view bad :
       {R"({"version":1,"notes":{}} trailing)", R"({"notes":{}})", R"({"version":-1,"notes":{}})",
        R"({"version":1.5,"notes":{}})", R"({"version":4294967296,"notes":{}})",
        R"({"version":1,"version":1,"notes":{}})", R"({"version":1,"notes":{"A":3}})", R"("text")", "", R"([1])",
        R"([1, {}, 3])", R"([{}, 1])", R"({"version":1,"notes":[]})", R"({"version":1,"notes":{"A":"a","A":"b"}})",
        R"({"version":{"deep":[1]},"notes":{}})"}) {
    EXPECT_FALSE(store::parse_index_file(bad)) << bad;
  }
}

TEST(IndexFile, RenderIsPrettyAndRoundTrips) {
  EXPECT_EQ(store::render_index_file({}), "{\n  \"version\": 1,\n  \"notes\": {}\n}");
  store::NoteIndex one{{"01A", "dir/\"quoted\".md"}};
  EXPECT_EQ(store::render_index_file(one),
            "{\n  \"version\": 1,\n  \"notes\": {\n    \"01A\": \"dir/\\\"quoted\\\".md\"\n  }\n}");
  store::NoteIndex many{{"a", "1.md"}, {"b", "2.md"}, {"c", "ü/3.md"}};
  auto back = store::parse_index_file(store::render_index_file(many));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, many);
}

TEST(IndexFile, LoadedAtOpenAndIgnoredWhenDamaged) {
  TempDir dir;
  dir.write("v/.velkin/index.json", R"({"version":1,"notes":{"ID1":"a.md"}})");
  auto store = vault::open_store(dir / "v", false);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->note_index(), (store::NoteIndex{{"ID1", "a.md"}}));

  dir.write("w/.velkin/index.json", R"({"version":1,"notes":{"ID1":"a.md"}} x)");
  auto damaged = vault::open_store(dir / "w", false);
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(damaged->note_index().empty());
}

TEST(IndexFile, NotWrittenForReadOnlyStores) {
  TempDir dir;
  dir.write("v/.velkin/keep", "");
  auto store = vault::open_store(dir / "v", true);
  ASSERT_TRUE(store);
  store->note_index()["X"] = "x.md";
  store->write_index_cache();
  EXPECT_FALSE(fs::exists(dir / "v/.velkin/index.json"));
}

TEST(SecureKeywords, TitleAndNameMatching) {
  const std::vector<std::string> bank_pin = {"bank pin"};
  struct Case {
    std::string title, rel;
    bool match;
  };
  const std::vector<Case> cases = {
      {"Groceries", "wiki/Bank PIN 2024a1.md", true},  // 6-byte suffix with a digit dropped
      {"my bank pin codes", "", true},
      {"Groceries", "wiki/bank-other-pin.md", false},
      {"Groceries", "wiki/Bank PIN.md", true},
      {"Groceries", "wiki/PIN Bank.md", false},  // order matters
      {"BANK—PIN", "", true},                    // any non-alphanumeric separates
      {"Groceries", "wiki/bankpin.md", false},
      {"Groceries", "wiki/Bank pin abcdef.md", true},  // no digit: the last token stays, the run still matches
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store::name_matches_secure_keywords(c.title, c.rel, bank_pin), c.match) << c.title << " / " << c.rel;
  }
  EXPECT_FALSE(store::name_matches_secure_keywords("bank pin", "bank pin.md", {}));
  EXPECT_FALSE(store::name_matches_secure_keywords("bank pin", "", {"  ", "--"}));
  // The date suffix is dropped only when two or more tokens are left.
  EXPECT_TRUE(store::name_matches_secure_keywords("x", "2024a1.md", {"2024a1"}));
  EXPECT_FALSE(store::name_matches_secure_keywords("x", "pin 2024a1.md", {"2024a1"}));
  // Unicode letters are lower-cased fully.
  EXPECT_TRUE(store::name_matches_secure_keywords("ΚΩΔΙΚΟΣ τράπεζας", "", {"κωδικος"}));
}

TEST(ImageMagic, Signatures) {
  using namespace std::string_literals;
  const std::string png = "\x89PNG\r\n\x1a\n"s;
  const std::string heic_late =
      "\0\0\0\x50"
      "ftyp" +
      std::string(56, 'x') + "heic"s;
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"png", png, true},
      {"png", png.substr(0, 7), false},
      {"jpg", "\xFF\xD8\xFF"s, true},
      {"jpeg", "\xFF\xD8\xFE"s, false},
      {"gif", "GIF89a", true},
      {"gif", "GIF88a", false},
      {"bmp", "BM", true},
      {"tif", "II*\0"s, true},
      {"tiff", "MM\0*"s, true},
      {"webp", "RIFF\0\0\0\0WEBP"s, true},
      {"webp", "RIFF\0\0\0\0WEB"s, false},
      {"heic",
       "\0\0\0\x18"
       "ftypmif1"s,
       true},
      {"heif",
       "\0\0\0\x18"
       "ftypavifmsf1"s,
       true},
      {"heic", heic_late, false},  // the brand lies beyond offset 64
      {"avif",
       "\0\0\0\x18"
       "ftypavis"s,
       true},
      {"avif",
       "\0\0\0\x18"
       "ftypavi"s,
       false},  // a short tail is ignored
      {"svg", "<svg", false},
      {"PNG", png, false},
  };
  for (const auto& [ext, bytes, ok] : cases) EXPECT_EQ(store::image_magic_matches(ext, bytes), ok) << ext;
}

}  // namespace
