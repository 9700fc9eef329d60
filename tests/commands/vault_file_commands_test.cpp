// The file commands by name: bytes in and out, status, the Archive and Trash
// cycle, the desktop launcher, imports that need a fresh grant, images as
// data addresses, PDF copies and the image picker.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/clock.h"
#include "base/json.h"
#include "commands/note_pdf_renderer.h"
#include "platform/launcher_fake.h"
#include "store/import_authorizations.h"
#include "store/revision.h"
#include "vault/privileged_root.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

// Replies compared as the front end receives them, so a failure shows both.
#define EXPECT_REPLY(actual, expected) EXPECT_EQ(commands::reply_text(actual), commands::reply_text(expected))
using platform::FakeLauncher;

// A renderer that makes a tiny PDF of the title and body and counts calls.
class FakePdfRenderer final : public commands::NotePdfRenderer {
 public:
  // Ignores both paths and puts title and body into the result as they came. Title "T" and body "#
  // Plain\ntext\n" give "%PDF-1.4\nT\n# Plain\ntext\n", so a test can read from the stored file
  // what the command handed over.
  base::Result<std::string> render(const fs::path&, const std::optional<fs::path>&, std::string_view title,
                                   std::string_view body) override {
    ++calls;
    return fmt::format("%PDF-1.4\n{}\n{}", title, body);
  }
  // Tests compare this before and after a refusal to see whether it came before rendering or after
  // it.
  int calls = 0;
};

// Three roots cover the cases the file commands tell apart: home is the active contract vault,
// work a plain folder that is written to through "work:" ids, and shared a contract vault
// connected read-only. One fake clock drives the stores and the import grants, so a test can let a
// grant run out without waiting.
class VaultFileCommandsTest : public VaultCommandsTest {
 protected:
  VaultFileCommandsTest() {
    add_root("default", "home", true);
    add_root("work", "work");
    add_root("shared", "shared", true, true);
    for (const char* root : {"default", "work", "shared"}) store(root).set_clock(clock_);
    // Registered as unowned: the fixture's pointer has to keep the launcher alive while commands
    // run.
    host_.states().add_unowned<platform::Launcher>(*launcher_);
    host_.states().add<store::ImportAuthorizations>(grants_);
  }

  // Commands report resolved paths, and the temporary folder may itself be reached through a link.
  // Only that folder is resolved and rel is appended as text, so this also works for files that do
  // not exist.
  std::string abs(std::string_view rel) { return (fs::canonical(tmp_.path()) / rel).string(); }
  // Computed from the bytes on disk, independent of any command's reply.
  std::string revision(std::string_view rel) { return store::revision_of(testing_support::read_file(tmp_ / rel)); }
  static Json args(std::initializer_list<std::pair<std::string, Json>> members) {
    // Starting from an explicit object makes an empty list give {} and not null.
    Json out = Json::object();
    for (const auto& [key, value] : members) out[key] = value;
    return out;
  }
  // Spares the tests from spelling out a successful Reply around a plain value.
  Reply ok(Json value) { return Reply(std::move(value)); }

  base::FakeClock clock_;
  std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>();
  // Built with clock_, which therefore has to be declared before it.
  std::shared_ptr<store::ImportAuthorizations> grants_ = std::make_shared<store::ImportAuthorizations>(clock_);
};

TEST_F(VaultFileCommandsTest, BadPayloadsAreRefusedWithTheDecodersWordsBeforeAnyRoot) {
  poison();  // no root is looked up for a payload that does not decode
  struct Case {
    std::string base64;
    std::string reason;
  };
  // Each refusal names what the decoder met first. "Zm8\n" has a valid length of 4, so the
  // newline, code 10, is reported at offset 3; "Zm9v Zm9v" fails on its length of 9 before its
  // space is mentioned. Code 45 is the dash of the URL alphabet, which is not accepted. In "Zm9="
  // the last symbol 9 has the value 61, binary 111101; with one padding sign its two low bits must
  // be zero, and they are 01.
  const std::vector<Case> cases = {
      {"Zm8", "Invalid input length: 3"},
      {"Zm8\n", "Invalid symbol 10, offset 3."},
      {"Zm9v Zm9v", "Invalid input length: 9"},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zm8=Zm8=", "Invalid padding"},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const Case& c : cases) {
    const Reply want = failure("bad file payload: " + c.reason);
    // The three commands that take bytes must give the same sentence, whatever else their
    // arguments hold.
    EXPECT_REPLY(call_json("corpus_create_managed_file", args({{"name", "a.docx"}, {"base64", c.base64}})), want);
    EXPECT_REPLY(call_json("corpus_new_file_bytes", args({{"folderId", ""}, {"name", "a"}, {"base64", c.base64}})), want);
    EXPECT_REPLY(call_json("corpus_write_file_bytes",
                        args({{"id", "a"}, {"base64", c.base64}, {"expectedRevision", "r"}})),
              want);
  }
  // The counterpart: a payload that decodes gets as far as the poisoned lock. Without this check
  // the cases above would not show that decoding comes first.
  EXPECT_REPLY(call_json("corpus_create_managed_file", args({{"name", "a.docx"}, {"base64", "Zm9v"}})),
            failure("corpus lock poisoned"));
}

TEST_F(VaultFileCommandsTest, ManagedFilesAreDocumentsAndSheetsInTheStorageLane) {
  // The same bytes serve for both types, so the name's extension is what decides.
  const std::string bytes = base::base64_encode("PK\x03\x04 sheet");
  struct Case {
    Json args;
    Reply reply;
  };
  // The rows run in order and build on each other: the second takes report.docx, so the third,
  // whose null rootId means the active vault just as an absent one does, becomes report-2.docx.
  // The fourth keeps the plain name because work has its own lane, Storage. The extension is
  // matched without regard to case and stored as typed.
  const std::vector<Case> cases = {
      {args({{"name", "Budget.XLSX"}, {"base64", bytes}}), ok("storage/velkin/Budget.XLSX")},
      {args({{"name", "report.docx"}, {"base64", bytes}}), ok("storage/velkin/report.docx")},
      {args({{"name", "report.docx"}, {"base64", bytes}, {"rootId", nullptr}}), ok("storage/velkin/report-2.docx")},
      {args({{"name", "report.docx"}, {"base64", bytes}, {"rootId", "work"}}), ok("work:Storage/report.docx")},
      {args({{"name", "notes.md"}, {"base64", bytes}}), failure("managed files must use one of: xlsx, docx")},
      {args({{"name", ".hidden.docx"}, {"base64", bytes}}), failure("invalid folder name: \".hidden.docx\"")},
      {args({{"name", "a/b.docx"}, {"base64", bytes}}), failure("invalid folder name: \"a/b.docx\"")},
      {args({{"name", "r.docx"}, {"base64", bytes}, {"rootId", "shared"}}),
       failure("this vault is connected read-only — allow writes in Settings → Location first")},
      {args({{"name", "r.docx"}, {"base64", bytes}, {"rootId", "gone"}}), failure("corpus root unavailable: gone")},
  };
  for (const Case& c : cases) EXPECT_REPLY(call_json("corpus_create_managed_file", c.args), c.reply) << c.args.dump();
  // The file holds the decoded bytes, not the base64 text.
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/storage/velkin/report-2.docx"), "PK\x03\x04 sheet");

  // Plain bytes go anywhere the vault may be written, under a free name.
  write("work/Docs/a.txt", "taken");
  // The .txt extension is accepted here, unlike for managed files, and the taken name moves on to
  // a-2.txt.
  EXPECT_REPLY(call_json("corpus_new_file_bytes", args({{"folderId", "work:Docs"}, {"name", "a.txt"}, {"base64", "eHk="}})),
            ok("work:Docs/a-2.txt"));
  EXPECT_EQ(testing_support::read_file(tmp_ / "work/Docs/a-2.txt"), "xy");
  // The empty payload is valid, so the refusal comes from the ".." in the folder path.
  EXPECT_REPLY(call_json("corpus_new_file_bytes", args({{"folderId", "work:../x"}, {"name", "a"}, {"base64", ""}})),
            failure("invalid folder name: \"..\""));
}

TEST_F(VaultFileCommandsTest, ByteRewritesFollowTheRevisionKeepOneBackupAndWaitForTheLock) {
  const std::string rel = "storage/velkin/plan.xlsx";
  write("home/" + rel, "v1");
  // Leaves "bak" out of the arguments unless a value is given, so calls without it test the absent
  // key.
  auto rewrite = [&](std::string base64, std::string expected, std::optional<bool> bak = std::nullopt) {
    Json a = args({{"id", rel}, {"base64", base64}, {"expectedRevision", expected}});
    if (bak) a["bak"] = *bak;
    return call_json("corpus_write_file_bytes", a);
  };
  // An empty revision is refused with its own sentence and does not count as leave to overwrite.
  EXPECT_REPLY(rewrite("djI=", ""), failure("expectedRevision is required; read the item immediately before editing it"));
  // Well formed, but of a text the file never held.
  const std::string stale = store::revision_of("v0");
  EXPECT_REPLY(rewrite("djI=", stale),
            failure(fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", stale,
                                revision("home/" + rel))));

  Reply written = rewrite("djI=", revision("home/" + rel), true);
  ASSERT_TRUE(written) << written.error();
  // The reply is the bare revision of the new bytes, and the status record has to agree with it.
  EXPECT_EQ(*written, Json(store::revision_of("v2")));
  EXPECT_EQ(call("corpus_file_stat", R"({"id":"storage/velkin/plan.xlsx"})")->at("revision"), *written);
  // The returned revision can be passed straight to the next rewrite without a read in between.
  ASSERT_TRUE(rewrite("djM=", written->get<std::string>(), true));
  EXPECT_EQ(testing_support::read_file(tmp_ / ("home/" + rel)), "v3");
  EXPECT_EQ(testing_support::read_file(tmp_ / ("home/" + rel + ".bak")), "v1");  // the first backup stays

  // Another writer's lock file is waited for, then refused, and left alone.
  write("home/" + rel + ".lock", fmt::format("{}\n", ::getpid()));
  // The lock file holds this test's own process id, so the holder it names is alive while the
  // command waits. The revision is current, which leaves the lock as the one reason to refuse.
  EXPECT_REPLY(rewrite("djQ=", revision("home/" + rel)),
            failure(fmt::format("another writer is holding {}.lock — try again in a moment", abs("home/" + rel))));
  // The refused rewrite must not have touched the file.
  EXPECT_EQ(testing_support::read_file(tmp_ / ("home/" + rel)), "v3");
  EXPECT_TRUE(fs::exists(tmp_ / ("home/" + rel + ".lock")));

  // The file is looked for before the revision is judged: "r" would match nothing, but the answer
  // is about the file.
  EXPECT_REPLY(call_json("corpus_write_file_bytes", args({{"id", "storage/velkin/none.xlsx"}, {"base64", ""},
                                                       {"expectedRevision", "r"}})),
            failure("not a file: storage/velkin/none.xlsx"));
  // An absent key is refused while the arguments are read, so the sentence differs from the one
  // for an empty revision, and the id "a" is not looked up.
  EXPECT_REPLY(call_json("corpus_write_file_bytes", args({{"id", "a"}, {"base64", ""}})),
            failure("invalid args `expectedRevision` for command `corpus_write_file_bytes`: command "
                    "corpus_write_file_bytes missing required key expectedRevision"));
}

TEST_F(VaultFileCommandsTest, StatusRecordsSayWhatMayBeDone) {
  write("home/storage/velkin/a.docx", "abc");
  write("home/wiki/n.md", "---\nid: N\n---\nx");
  Reply doc = call("corpus_file_stat", R"({"id":"storage/velkin/a.docx"})");
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc->items()) keys.push_back(key);
  // The list is compared in order, so it pins the layout of the record as well as its keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"len", "revision", "writable", "lifecycleMutable", "lifecycleReason",
                                            "createdMs", "modifiedMs"}));
  EXPECT_EQ(doc->at("len"), 3);
  EXPECT_EQ(doc->at("revision"), store::revision_of("abc"));
  EXPECT_EQ(doc->at("writable"), true);
  EXPECT_EQ(doc->at("lifecycleMutable"), true);
  // The reason is null exactly where the file may be moved; the two records below carry false or a
  // reason.
  EXPECT_TRUE(doc->at("lifecycleReason").is_null());
  EXPECT_TRUE(doc->at("modifiedMs").is_number_integer());

  Reply note = call("corpus_file_stat", R"({"id":"wiki/n.md"})");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->at("lifecycleMutable"), false);
  // Notes have no place in the storage lane, so archiving them through the file commands is ruled
  // out.
  EXPECT_EQ(note->at("lifecycleReason"), "outside Velkin storage");
  write("shared/storage/velkin/b.docx", "b");
  // The path alone would allow a move, as it does for a.docx in home; here the vault is what
  // forbids it.
  EXPECT_EQ(call("corpus_file_stat", R"({"id":"shared:storage/velkin/b.docx"})")->at("lifecycleReason"),
            "read-only vault");
  // The id names an existing folder, which is refused like something that is no file.
  EXPECT_REPLY(call("corpus_file_stat", R"({"id":"storage"})"), failure("not a file: storage"));
}

TEST_F(VaultFileCommandsTest, BytesAndTextStopAtTheirLimits) {
  write("home/storage/abc.txt", "abcdef");
  // Eight bytes: each accented letter takes two, and 0xFF can occur nowhere in valid UTF-8.
  write("home/storage/accent.txt", "\xC3\xA9t\xC3\xA9 \xFF!");
  fs::path big = write("home/storage/big.bin", "");
  // Grows the empty file to ten million zero bytes, above both default limits checked at the end.
  fs::resize_file(big, 10'000'000);
  struct Case {
    std::string command;
    std::string args;
    Reply reply;
  };
  // maxBytes counts bytes and not characters: a limit of 1 cuts the first accented letter in half,
  // and the lone byte 0xC3 turns into the replacement character. Zero is a real limit and gives an
  // empty reply, while null means the default. Paths that climb out or start at the root are
  // refused by their form. The limits -1 and 3.0 fail while arguments are read, 3.0 because a
  // floating point number is not taken even when whole.
  const std::vector<Case> cases = {
      {"corpus_file_bytes", R"({"id":"storage/abc.txt","maxBytes":3})", ok("YWJj")},
      {"corpus_file_bytes", R"({"id":"storage/abc.txt","maxBytes":0})", ok("")},
      {"corpus_file_bytes", R"({"id":"storage/abc.txt","maxBytes":null})", ok("YWJjZGVm")},
      {"corpus_file_text", R"({"id":"storage/abc.txt"})", ok("abcdef")},
      {"corpus_file_text", R"({"id":"storage/accent.txt","maxBytes":1})", ok("\uFFFD")},
      {"corpus_file_text", R"({"id":"storage/accent.txt"})", ok("\xC3\xA9t\xC3\xA9 \uFFFD!")},
      {"corpus_file_text", R"({"id":"storage"})", failure("not a file: " + abs("home/storage"))},
      {"corpus_file_bytes", R"({"id":"storage/missing"})", failure("not a file: " + abs("home") + "/storage/missing")},
      {"corpus_file_bytes", R"({"id":"storage/../../etc/passwd"})", failure("invalid folder name: \"..\"")},
      {"corpus_file_text", R"({"id":"/etc/passwd"})", failure("folder path must be relative: /etc/passwd")},
      {"corpus_file_bytes", R"({"id":"a","maxBytes":-1})",
       failure("invalid args `maxBytes` for command `corpus_file_bytes`: invalid value: integer `-1`, expected u64")},
      {"corpus_file_bytes", R"({"id":"a","maxBytes":3.0})",
       failure("invalid args `maxBytes` for command `corpus_file_bytes`: invalid type: floating point `3.0`, "
               "expected u64")},
  };
  for (const Case& c : cases) EXPECT_REPLY(call(c.command, c.args), c.reply) << c.command << " " << c.args;

  Reply first = call("corpus_file_bytes", R"({"id":"storage/big.bin"})");
  ASSERT_TRUE(first);
  // The reply stops at 8,000,000 bytes: 2,666,666 full groups of three give 10,666,664 characters,
  // and the two bytes left over fill one more padded group of four, 10,666,668 in total.
  EXPECT_EQ(first->get<std::string>().size(), 8'000'000u / 3 * 4 + 4);
  // A zero byte is a character of one byte, so the text is as long as its limit of 200,000 bytes.
  EXPECT_EQ(call("corpus_file_text", R"({"id":"storage/big.bin"})")->get<std::string>().size(), 200'000u);
}

TEST_F(VaultFileCommandsTest, StorageFilesGoToTheSinksAndComeBack) {
  write("home/storage/velkin/a.docx", "a");
  write("home/wiki/n.md", "---\nid: N\n---\nx");
  // The sink keeps the whole former path below it, which is how restore knows where the file
  // belongs.
  EXPECT_REPLY(call("corpus_move_file_to_sink", R"({"id":"storage/velkin/a.docx","sink":"Trash"})"),
            ok("trash/storage/velkin/a.docx"));
  // Takes the old place again, so the restore has to find a free name and must not overwrite this
  // file.
  write("home/storage/velkin/a.docx", "new a");
  EXPECT_REPLY(call("corpus_restore_file", R"({"id":"trash/storage/velkin/a.docx"})"), ok("storage/velkin/a-2.docx"));
  // The restored copy still has the old content, not that of the file now at its former place.
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/storage/velkin/a-2.docx"), "a");

  write("work/Storage/s.xlsx", "s");
  // In a plain root the sink is a capitalised folder at the top, where the home vault uses lower
  // case.
  EXPECT_REPLY(call("corpus_move_file_to_sink", R"({"id":"work:Storage/s.xlsx","sink":"Archive"})"),
            ok("work:Archive/Storage/s.xlsx"));
  // Nothing has taken the old place here, so the file gets its own name back.
  EXPECT_REPLY(call("corpus_restore_file", R"({"id":"work:Archive/Storage/s.xlsx"})"), ok("work:Storage/s.xlsx"));

  // Put into the Trash by hand, with a path that does not lead back to the storage folder.
  write("work/Trash/notes/x.md", "x");
  write("shared/storage/velkin/b.docx", "b");
  struct Case {
    std::string command;
    std::string args;
    std::string sentence;
  };
  // The sink's name is matched with its case, so "trash" is no destination although the folder in
  // home is spelled that way. The sentences about lifecycle and origin give the path without its
  // root prefix. The last file does lie in the Trash, but below notes, so it has no storage place
  // to return to.
  const std::vector<Case> refusals = {
      {"corpus_move_file_to_sink", R"({"id":"storage/velkin/a.docx","sink":"trash"})",
       "not a file lifecycle destination: trash"},
      {"corpus_move_file_to_sink", R"({"id":"wiki/n.md","sink":"Trash"})",
       "this file can't move (outside Velkin storage): wiki/n.md"},
      {"corpus_move_file_to_sink", R"({"id":"shared:storage/velkin/b.docx","sink":"Trash"})",
       "this file can't move (read-only vault): storage/velkin/b.docx"},
      {"corpus_restore_file", R"({"id":"storage/velkin/a.docx"})",
       "file is not in Archive or Trash: storage/velkin/a.docx"},
      {"corpus_restore_file", R"({"id":"work:Trash/notes/x.md"})",
       "file has no restorable storage origin: Trash/notes/x.md"},
  };
  for (const Case& c : refusals) EXPECT_REPLY(call(c.command, c.args), failure(c.sentence)) << c.args;
}

TEST_F(VaultFileCommandsTest, OpeningAndRevealingHandTheAbsolutePathToTheLauncher) {
  write("home/storage/velkin/a.docx", "a");
  write("home/.hidden/b.docx", "b");
  write("home/wiki/n.md", "---\nid: N1\n---\n# N\n");
  // Commands name an app by its display name; the launcher receives the desktop file it was
  // installed with.
  launcher_->install("TextEdit", "/usr/share/applications/org.gnome.TextEditor.desktop");
  launcher_->install("Preview", "/usr/share/applications/org.gnome.Evince.desktop");

  // The names come in the order listed here, and only these two are installed.
  EXPECT_REPLY(call("corpus_open_with_apps"), ok(Json::array({"TextEdit", "Preview"})));
  EXPECT_REPLY(call("corpus_open_file", R"({"id":"storage/velkin/a.docx"})"), ok(nullptr));
  EXPECT_REPLY(call("corpus_open_file_with", R"({"id":"storage/velkin/a.docx","app":"TextEdit"})"), ok(nullptr));
  // The hidden folder is accepted when an app is named; plain opening of the same file is among
  // the refusals below.
  EXPECT_REPLY(call("corpus_open_file_with", R"({"id":".hidden/b.docx","app":"Preview"})"), ok(nullptr));
  // Revealing takes a note's id as well as a file path, and N1 has to resolve to the note's file.
  EXPECT_REPLY(call("corpus_reveal_file", R"({"id":"N1"})"), ok(nullptr));
  EXPECT_REPLY(call("corpus_reveal_file", R"({"id":"storage/velkin/a.docx"})"), ok(nullptr));
  // The full sequence is compared, so an extra, missing or reordered launch fails. The third
  // member is filled only when an app was chosen.
  EXPECT_EQ(launcher_->calls(),
            (std::vector<FakeLauncher::Call>{
                {FakeLauncher::Kind::open_path, abs("home/storage/velkin/a.docx"), ""},
                {FakeLauncher::Kind::open_with, abs("home/storage/velkin/a.docx"),
                 "/usr/share/applications/org.gnome.TextEditor.desktop"},
                {FakeLauncher::Kind::open_with, abs("home/.hidden/b.docx"),
                 "/usr/share/applications/org.gnome.Evince.desktop"},
                {FakeLauncher::Kind::reveal, abs("home/wiki/n.md"), ""},
                {FakeLauncher::Kind::reveal, abs("home/storage/velkin/a.docx"), ""},
            }));

  struct Case {
    std::string command;
    std::string args;
    std::string sentence;
  };
  // App names are matched with their case, so "textedit" is unknown, while an app that is known
  // but not installed gets a sentence of its own. A folder is "not a file" when opened, but when
  // revealed it is looked up as a note and not found.
  const std::vector<Case> refusals = {
      {"corpus_open_file", R"({"id":".hidden/b.docx"})", "invalid folder name: \".hidden\""},
      {"corpus_open_file", R"({"id":"storage"})", "not a file: " + abs("home/storage")},
      {"corpus_open_file_with", R"({"id":"storage/velkin/a.docx","app":"textedit"})", "unknown app: textedit"},
      {"corpus_open_file_with", R"({"id":"storage","app":"TextEdit"})", "not a file: " + abs("home/storage")},
      {"corpus_open_file_with", R"({"id":"storage/velkin/a.docx","app":"Microsoft Word"})",
       "Microsoft Word isn't installed on this computer"},
      {"corpus_reveal_file", R"({"id":"storage"})", "note not found: storage"},  // names no file
      {"corpus_reveal_file", R"({"id":"NOPE"})", "note not found: NOPE"},
  };
  for (const Case& c : refusals) EXPECT_REPLY(call(c.command, c.args), failure(c.sentence)) << c.args;
  EXPECT_EQ(launcher_->calls().size(), 5u);  // nothing more was started

  // From here on the launcher fails, and its own words must reach the caller unchanged.
  launcher_->fail_with("Failed to execute child process “gio” (No such file or directory)");
  EXPECT_REPLY(call("corpus_open_file", R"({"id":"storage/velkin/a.docx"})"),
            failure("Failed to execute child process “gio” (No such file or directory)"));
  EXPECT_REPLY(call("corpus_reveal"), ok(nullptr));  // whatever happens
  // The last record before the failure was a reveal, so an open_path here shows that an attempt
  // was recorded although the launcher failed.
  EXPECT_EQ(launcher_->calls().back().kind, FakeLauncher::Kind::open_path);
}

TEST_F(VaultFileCommandsTest, ImportsNeedAFreshGrantPerCopy) {
  // The stored name comes out in lower case, with spaces and brackets reduced to single dashes:
  // my-report-final.docx.
  fs::path report = write("outside/My Report (final).DOCX", "report");
  // Nothing in this stem can be kept, so the file is stored as untitled.txt.
  fs::path symbols = write("outside/%%%.txt", "s");
  // A second way to the same files, to show that a grant is for the file and not for one spelling
  // of its path.
  fs::create_directory_symlink(tmp_ / "outside", tmp_ / "via-link");
  auto import = [&](std::string root, const fs::path& path) {
    return call_json("corpus_import_file", args({{"rootId", root}, {"path", path.string()}}));
  };
  const Reply no_grant = failure("file import requires a fresh native drag-and-drop authorization");

  // The file exists and the vault can be written, yet nothing is copied without a grant.
  EXPECT_REPLY(import("default", report), no_grant);
  // Listing the path twice gives two grants, which pay for the two imports below; the third import
  // is refused.
  grants_->authorize_native_drop({report, report});  // two grants
  // Uses a grant given for the direct path, so both spellings have to resolve to the same file.
  EXPECT_REPLY(import("default", tmp_ / "via-link/My Report (final).DOCX"), ok("storage/my-report-final.docx"));
  EXPECT_REPLY(import("default", report), ok("storage/my-report-final-2.docx"));
  EXPECT_REPLY(import("default", report), no_grant);

  grants_->authorize_native_drop({symbols});
  // A grant is gone after 31 seconds, while the one below is still good after 5.
  clock_.advance(std::chrono::seconds(31));
  EXPECT_REPLY(import("work", symbols), no_grant);
  grants_->authorize_native_drop({symbols});
  clock_.advance(std::chrono::seconds(5));
  EXPECT_REPLY(import("work", symbols), ok("work:Storage/untitled.txt"));
  EXPECT_EQ(testing_support::read_file(tmp_ / "work/Storage/untitled.txt"), "s");

  // A refused copy has still used its grant.
  grants_->authorize_native_drop({report});
  // The grant is taken before the vault is found to be read-only, so the repeat into a writable
  // vault is refused as well.
  EXPECT_REPLY(import("shared", report),
            failure("this vault is connected read-only — allow writes in Settings → Location first"));
  EXPECT_REPLY(import("default", report), no_grant);
  // This path had no grant either, but the absent file is reported first.
  EXPECT_REPLY(import("default", tmp_ / "outside/gone.txt"),
            failure("the dropped file is unavailable: No such file or directory (os error 2)"));
}

TEST_F(VaultFileCommandsTest, ImagesBecomeDataAddressesWithinTheirLimit) {
  write("home/storage/photo.JPG", "jpg bytes");
  write("home/storage/icon.svg", "<svg/>");
  write("home/storage/doc.pdf", "%PDF-");
  fs::path huge = write("home/storage/huge.png", "");
  // One byte over the limit; the file below sits exactly on it and has to pass.
  fs::resize_file(huge, 12'000'001);
  fs::path edge = write("home/storage/edge.png", "");
  fs::resize_file(edge, 12'000'000);
  auto url = [&](std::string rel) { return call_json("corpus_image_data_url", args({{"rootId", "default"}, {"rel", rel}})); };
  // The extension is matched without regard to case, so .JPG gives image/jpeg.
  EXPECT_REPLY(url("storage/photo.JPG"), ok("data:image/jpeg;base64," + base::base64_encode("jpg bytes")));
  EXPECT_REPLY(url("storage/icon.svg"), ok("data:image/svg+xml;base64," + base::base64_encode("<svg/>")));
  EXPECT_REPLY(url("storage/doc.pdf"), failure("not an image: storage/doc.pdf"));
  // Judged by the name alone: this file does not exist, but the answer is that it is no image. The
  // name ending in a bare dot fares the same.
  EXPECT_REPLY(url("photos/cat"), failure("not an image: photos/cat"));
  EXPECT_REPLY(url("storage/photo."), failure("not an image: storage/photo."));
  EXPECT_REPLY(url(".x.png"), failure("invalid folder name: \".x.png\""));
  // With an image's extension the lookup goes on to the disk, and the sentence then gives the
  // absolute path.
  EXPECT_REPLY(url("storage/none.png"), failure("not a file: " + abs("home") + "/storage/none.png"));
  EXPECT_REPLY(url("storage/huge.png"), failure("image too large to inline (12000001 bytes)"));
  Reply at_limit = url("storage/edge.png");
  ASSERT_TRUE(at_limit) << at_limit.error();
  // 12,000,000 bytes are 4,000,000 groups of three, each giving four characters, so 16,000,000
  // follow the prefix with no padding.
  EXPECT_EQ(at_limit->get<std::string>().size(), std::string("data:image/png;base64,").size() + 16'000'000);
}

TEST_F(VaultFileCommandsTest, PdfCopiesAreRefusedHonestlyWithoutARenderer) {
  write("home/wiki/plain.md", "---\nid: P\n---\n# Plain\ntext\n");
  // Carries both flags; the sentence about protected notes wins over the one about locked notes.
  write("home/wiki/secret.md", "---\nid: S\nsecure: true\nlocked: true\n---\nx\n");
  const Json plain = args({{"id", "P"}, {"name", "plain.pdf"}, {"title", "Plain"}});
  EXPECT_REPLY(call_json("corpus_export_note_pdf", plain), failure(std::string(commands::kPdfExporterUnavailable)));
  // The refusal must come before the storage folder is made.
  EXPECT_FALSE(fs::exists(tmp_ / "home/storage/velkin"));
  // The note's own refusals come first.
  EXPECT_REPLY(call_json("corpus_export_note_pdf", args({{"id", "S"}, {"name", "s.pdf"}, {"title", "S"}})),
            failure("Protected or secret-shaped notes cannot be exported to an unprotected PDF copy."));
}

TEST_F(VaultFileCommandsTest, PdfCopiesAreStoredUnderFreeNames) {
  auto renderer = std::make_shared<FakePdfRenderer>();
  host_.states().add<commands::NotePdfRenderer>(renderer);
  // An explicit "secure: false" does not protect the note, so this one can be exported.
  write("home/wiki/plain.md", "---\nid: P\nsecure: false\n---\n# Plain\ntext\n");
  write("home/wiki/locked.md", "---\nid: L\nlocked: true\n---\nx\n");
  write("home/wiki/context.md", "---\nid: C\nsecureContext: true\n---\nx\n");
  write("work/Notes/w.md", "---\nid: W\n---\nw\n");
  write("shared/wiki/r.md", "---\nid: R\n---\nr\n");
  auto export_pdf = [&](std::string id, std::string name) {
    return call_json("corpus_export_note_pdf", args({{"id", id}, {"name", name}, {"title", "T"}}));
  };
  EXPECT_REPLY(export_pdf("P", "plain.pdf"), ok("storage/velkin/plain.pdf"));
  // The body reaches the renderer without its front matter.
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/storage/velkin/plain.pdf"), "%PDF-1.4\nT\n# Plain\ntext\n");
  // The note can be named by its path as well as by its id, and the taken file name moves on to
  // plain-2.pdf.
  EXPECT_REPLY(export_pdf("wiki/plain.md", "plain.pdf"), ok("storage/velkin/plain-2.pdf"));
  // The .pdf rule ignores case, and the name is stored as typed.
  EXPECT_REPLY(export_pdf("P", "Shout.PDF"), ok("storage/velkin/Shout.PDF"));
  // The copy goes to the storage lane of the root that holds the note, not to the active vault.
  EXPECT_REPLY(export_pdf("work:Notes/w.md", "w.pdf"), ok("work:Storage/w.pdf"));
  EXPECT_EQ(renderer->calls, 4);

  struct Case {
    std::string id;
    std::string name;
    std::string sentence;
    int renders;  // how many renderings the refusal costs
  };
  // The last column pins the order of the checks. The note's own state and a read-only vault are
  // checked before rendering and cost nothing; the file name is judged only when the copy is
  // stored, so a bad name costs one rendering.
  const std::vector<Case> refusals = {
      {"P", "plain.txt", "exported copies must use a .pdf filename", 1},
      {"P", ".plain.pdf", "invalid folder name: \".plain.pdf\"", 1},
      {"L", "l.pdf", "Locked notes cannot be used as generated PDF sources.", 0},
      {"C", "c.pdf", "Protected or secret-shaped notes cannot be exported to an unprotected PDF copy.", 0},
      {"shared:R", "r.pdf", "this vault is connected read-only — allow writes in Settings → Location first", 0},
      {"NOPE", "n.pdf", "note not found: NOPE", 0},
  };
  for (const Case& c : refusals) {
    // A difference is taken because the counter already stands at 4 from the exports above.
    int before = renderer->calls;
    EXPECT_REPLY(export_pdf(c.id, c.name), failure(c.sentence)) << c.id;
    EXPECT_EQ(renderer->calls - before, c.renders) << c.id;
  }
}

// A note's PDF written where the user chose in the save dialog: written
// whole, nothing at all on cancel, and the refusals before anything is
// rendered or written.
TEST_F(VaultFileCommandsTest, PdfCopiesGoWhereTheSaveDialogSays) {
  write("home/wiki/plain.md", "---\nid: P\n---\n# Plain\ntext\n");
  write("home/wiki/locked.md", "---\nid: L\nlocked: true\n---\nx\n");
  write("shared/wiki/r.md", "---\nid: R\n---\nr\n");
  // Made so that the refusal for a path inside config, further down, cannot be due to an absent
  // folder.
  fs::create_directories(tmp_ / "config");
  fs::create_directories(tmp_ / "out");
  auto export_to = [&](std::string id) {
    return call_json("corpus_export_note_pdf_to", args({{"id", id}, {"name", "Plain.pdf"}, {"title", "T"}}));
  };
  // Without a renderer the dialog is never shown.
  EXPECT_REPLY(export_to("P"), failure(std::string(commands::kPdfExporterUnavailable)));
  EXPECT_TRUE(host_.savings().empty());
  auto renderer = std::make_shared<FakePdfRenderer>();
  host_.states().add<commands::NotePdfRenderer>(renderer);
  // A renderer is there now, but the host has no answer scripted for the dialog. The request is
  // still recorded, so its title, suggested name and filter can be checked.
  EXPECT_REPLY(export_to("P"), failure(std::string(commands::kNoSaveDialog)));
  ASSERT_EQ(host_.savings().size(), 1u);
  EXPECT_EQ(host_.savings().back().title, commands::kExportPdfDialogTitle);
  EXPECT_EQ(host_.savings().back().suggested_name, "Plain.pdf");
  EXPECT_EQ(host_.savings().back().filters.at(0).extensions, std::vector<std::string>{"pdf"});

  // Cancelled: nothing rendered, nothing written.
  host_.script_save_path(std::optional<fs::path>());
  // Cancelling is a success with a null result, not a failure.
  EXPECT_REPLY(export_to("P"), ok(nullptr));
  // Still zero after two dialogs without a path: rendering waits until a destination is known.
  EXPECT_EQ(renderer->calls, 0);

  // Chosen: the whole PDF at that place, an existing file replaced (the
  // dialog asked), a read-only vault's note copied out of it.
  const fs::path target = tmp_ / "out/Plain.pdf";
  host_.script_save_path(std::optional<fs::path>(target));
  // The reply is the chosen path itself, not an id, because the copy lies outside the vaults.
  EXPECT_REPLY(export_to("P"), ok(target.string()));
  EXPECT_EQ(testing_support::read_file(target), "%PDF-1.4\nT\n# Plain\ntext\n");
  // Read-only bars writing into the vault, not copying out of it; corpus_export_note_pdf refuses
  // this same note because its copy would be stored there.
  EXPECT_REPLY(export_to("shared:R"), ok(target.string()));
  EXPECT_EQ(testing_support::read_file(target), "%PDF-1.4\nT\nr\n");
  // Two exports went to the same path, so one entry is left if nothing else stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "out"), fs::directory_iterator()), 1);  // no temporary left

  struct Case {
    std::string id;
    fs::path chosen;
    std::string sentence;
    std::size_t dialogs;  // dialogs shown by the refused call
  };
  // A locked or unknown note is refused before the user is asked for a place. A bad destination
  // can only be found after the dialog, hence the 1, but still before rendering. The absent folder
  // "gone" is reported and not created.
  const std::vector<Case> refusals = {
      {"L", target, "Locked notes cannot be used as generated PDF sources.", 0},
      {"NOPE", target, "note not found: NOPE", 0},
      {"P", tmp_ / "config/Plain.pdf", vault::kPrivilegedDestinationRefusal, 1},
      {"P", tmp_ / "gone/Plain.pdf", "canonicalize chosen folder: No such file or directory (os error 2)", 1},
  };
  for (const Case& c : refusals) {
    const int renders = renderer->calls;
    const std::size_t dialogs = host_.savings().size();
    host_.script_save_path(std::optional<fs::path>(c.chosen));
    EXPECT_REPLY(export_to(c.id), failure(c.sentence)) << c.id;
    EXPECT_EQ(renderer->calls, renders) << c.id;
    EXPECT_EQ(host_.savings().size() - dialogs, c.dialogs) << c.id;
    // The target is left out because the exports above have already put a file there.
    if (c.chosen != target) EXPECT_FALSE(fs::exists(c.chosen)) << c.id;
  }
}

TEST_F(VaultFileCommandsTest, PickedImagesAreAuthorisedForOneImportEach) {
  fs::path cat = write("pics/cat.png", "cat");
  // A path with no file behind it, standing for a choice that has vanished by the time it is read.
  fs::path gone = tmp_ / "pics/gone.png";
  // With nothing scripted the host has no picker, which is a failure and not an empty choice.
  EXPECT_REPLY(call("corpus_pick_images"), failure("no file picker is available here"));

  host_.script_chosen_files(std::vector<fs::path>{cat, gone, cat});
  // The absent file is dropped without an error, while the double choice is kept, since each entry
  // stands for one import.
  EXPECT_REPLY(call("corpus_pick_images"), ok(Json::array({fs::canonical(cat).string(), fs::canonical(cat).string()})));
  const auto pickings = host_.pickings();
  // The request that failed at the start was recorded too, which makes two.
  ASSERT_EQ(pickings.size(), 2u);
  EXPECT_EQ(pickings.back().title, "Attach images or videos");
  EXPECT_TRUE(pickings.back().multiple);
  EXPECT_EQ(pickings.back().parent, "main");
  ASSERT_EQ(pickings.back().filters.size(), 2u);
  EXPECT_EQ(pickings.back().filters[0].name, "Images");
  EXPECT_EQ(pickings.back().filters[0].extensions.size(), 13u);
  EXPECT_EQ(pickings.back().filters[1].extensions,
            (std::vector<std::string>{"mp4", "mov", "webm", "m4v", "ogv"}));

  // Goes through the same grant check as a dropped file, so the picker must have authorised the
  // path.
  auto import = [&] { return call_json("corpus_import_file", args({{"rootId", "default"}, {"path", cat.string()}})); };
  EXPECT_REPLY(import(), ok("storage/cat.png"));
  EXPECT_REPLY(import(), ok("storage/cat-2.png"));  // picked twice: two imports
  // Both grants are spent, and the sentence is the one for drops although the file came from the
  // picker.
  EXPECT_EQ(import(), failure("file import requires a fresh native drag-and-drop authorization"));

  host_.script_chosen_files(std::vector<fs::path>{});
  // Choosing nothing is a success with an empty list.
  EXPECT_REPLY(call("corpus_pick_images"), ok(Json::array()));
  // The picker's own failure must reach the caller word for word.
  host_.script_chosen_files(base::fail("not a local file: sftp://host/cat.png"));
  EXPECT_REPLY(call("corpus_pick_images"), failure("not a local file: sftp://host/cat.png"));
}

}  // namespace
