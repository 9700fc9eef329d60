// Files the store keeps besides notes: managed documents and their renames,
// exported PDF copies and PDF sources, files from bytes with their one-time
// backup, file status, chat images, imports and restores from the sinks.
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/corpus_store.h"
#include "store/import_authorizations.h"
#include "store/managed_files.h"
#include "platform/lock_file.h"
#include "store/notes.h"
#include "store/revision.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusStore;
using testing_support::TempDir;

constexpr std::string_view kWriteRefusal =
    "this location is read-only to velkin in this vault — it writes Library notes, chats, and boards (refused: {})";
constexpr std::string_view kJpeg = "\xFF\xD8\xFF\xE0 jpeg";
constexpr std::string_view kProtected =
    "Protected or secret-shaped notes cannot be exported to an unprotected PDF copy.";

class StoredFiles : public ::testing::Test {
 protected:
  CorpusStore plain() {
    auto store = vault::open_store(dir_ / "v", false);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }
  CorpusStore contract(bool read_only = false) {
    dir_.write("v/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
    auto store = vault::open_store(dir_ / "v", read_only);
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }
  TempDir dir_;
};

TEST_F(StoredFiles, ManagedFilesAcceptOnlySheetsAndDocumentsUnderFreeNames) {
  CorpusStore store = contract();
  EXPECT_EQ(store.files().create_managed_file("report.PDF", "x").error(), "managed files must use one of: xlsx, docx");
  EXPECT_EQ(store.files().create_managed_file("Budget.XLSX", "one").value(), "storage/velkin/Budget.XLSX");
  EXPECT_EQ(store.files().create_managed_file("Budget.XLSX", "two").value(), "storage/velkin/Budget-2.XLSX");
  EXPECT_EQ(dir_.read("v/storage/velkin/Budget.XLSX"), "one");
  EXPECT_EQ(store.files().create_managed_file("../x.docx", "x").error(), R"(invalid folder name: "../x.docx")");
  EXPECT_EQ(store.files().create_managed_file(".x.docx", "x").error(), R"(invalid folder name: ".x.docx")");
  EXPECT_TRUE(store.files().managed_file_creation_available());

  TempDir other;
  other.write("v/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
  auto read_only = vault::open_store(other / "v", true);
  ASSERT_TRUE(read_only);
  EXPECT_FALSE(read_only->files().managed_file_creation_available());
  EXPECT_EQ(read_only->files().create_managed_file("a.docx", "x").error(), store::kReadOnlyRefusal);
  EXPECT_EQ(read_only->files().create_image_asset("a.jpg", kJpeg).error(), store::kReadOnlyRefusal);
}

TEST_F(StoredFiles, PlainFolderKeepsStoredFilesInStorage) {
  CorpusStore store = plain();
  EXPECT_EQ(store.files().create_managed_file("a.docx", "x").value(), "Storage/a.docx");
  EXPECT_EQ(store.files().create_exported_pdf("a.pdf", "%PDF-1.7").value(), "Storage/a.pdf");
  EXPECT_EQ(store.files().create_image_asset("a.jpg", kJpeg).value(), "Storage/a.jpg");
}

TEST_F(StoredFiles, ExportedCopiesMustBePdfs) {
  CorpusStore store = contract();
  EXPECT_EQ(store.files().create_exported_pdf("a.pdf", "%PDF").error(), "exported copy is not a valid PDF");
  EXPECT_EQ(store.files().create_exported_pdf("a.pdf", "<html>").error(), "exported copy is not a valid PDF");
  EXPECT_EQ(store.files().create_exported_pdf("a.txt", "%PDF-1.7").error(), "exported copies must use a .pdf filename");
  EXPECT_EQ(store.files().create_exported_pdf("Note.PDF", "%PDF-1.7").value(), "storage/velkin/Note.PDF");
}

TEST_F(StoredFiles, PdfSourceRefusesProtectedSecretAndLockedNotes) {
  CorpusStore store = plain();
  struct Case {
    std::string text;
    std::string answer;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"---\nid: 01A\n---\n\n# Title\nbody\n", "# Title\nbody\n", true},
      {"---\r\nid: 01A\r\n---\r\n\r\nbody", "body", true},
      {"no block\n", "no block\n", true},
      {"---\nsecure: no\n---\nbody", std::string(kProtected), false},
      {"---\nsecureContext: true\n---\nbody", std::string(kProtected), false},
      {"---\nsecure: false\nlocked: true\n---\nbody", "Locked notes cannot be used as generated PDF sources.", false},
      {"---\nid: 01A\n---\n-----BEGIN RSA PRIVATE KEY-----\nabc", std::string(kProtected), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string rel = fmt::format("Inbox/n{}.md", i);
    dir_.write("v/" + rel, cases[i].text);
    auto answer = store.files().editable_pdf_source(rel);
    ASSERT_EQ(answer.has_value(), cases[i].ok) << i;
    EXPECT_EQ(cases[i].ok ? *answer : answer.error(), cases[i].answer) << i;
  }
  dir_.write("v/Inbox/big.md", std::string(16'000'001, 'a'));
  EXPECT_EQ(store.files().editable_pdf_source("Inbox/big.md").error(),
            "PDF source exceeds the 16 MB local export limit.");
}

TEST_F(StoredFiles, NewFileBytesTakesTheNextFreeNameWhereTheStoreMayWrite) {
  CorpusStore store = contract();
  EXPECT_EQ(store.files().new_file_bytes("wiki/Lessons", "a.png", "1").value(), "wiki/Lessons/a.png");
  EXPECT_EQ(store.files().new_file_bytes("wiki/Lessons", "a.png", "2").value(), "wiki/Lessons/a-2.png");
  EXPECT_EQ(store.files().new_file_bytes("wiki/Lessons", ".env", "3").error(), R"(invalid folder name: ".env")");
  EXPECT_EQ(dir_.read("v/wiki/Lessons/a-2.png"), "2");
  EXPECT_EQ(store.files().new_file_bytes("identity", "a.md", "x").error(), fmt::format(kWriteRefusal, "identity/a.md"));
  EXPECT_EQ(store.files().new_file_bytes("wiki//x", "a.md", "x").error(), R"(invalid folder name: "")");
  EXPECT_FALSE(fs::exists(dir_ / "v/identity"));
}

TEST_F(StoredFiles, StorageDocumentsAreRewrittenWithAOneTimeBackup) {
  CorpusStore store = contract();
  dir_.write("v/storage/velkin/a.docx", "v1");
  EXPECT_EQ(store.ensure_writable("storage/velkin/a.docx").error(),
            fmt::format(kWriteRefusal, "storage/velkin/a.docx"));
  EXPECT_TRUE(store.files().storage_document_editable("storage/velkin/a.docx"));

  ASSERT_TRUE(store.files().write_file_bytes("storage/velkin/a.docx", "v2", true));
  ASSERT_TRUE(store.files().write_file_bytes("storage/velkin/a.docx", "v3", true));
  EXPECT_EQ(dir_.read("v/storage/velkin/a.docx"), "v3");
  EXPECT_EQ(dir_.read("v/storage/velkin/a.docx.bak"), "v1");
  EXPECT_FALSE(fs::exists(dir_ / "v/storage/velkin/a.docx.lock"));

  dir_.write("v/storage/velkin/a.pdf", "pdf");
  EXPECT_EQ(store.files().write_file_bytes("storage/velkin/a.pdf", "x", false).error(),
            fmt::format(kWriteRefusal, "storage/velkin/a.pdf"));
  EXPECT_EQ(store.files().write_file_bytes("wiki/none.png", "x", false).error(), "not a file: wiki/none.png");
  dir_.write("v/storage/excalidraw/t.csv", "x");
  EXPECT_FALSE(store.files().storage_document_editable("storage/excalidraw/t.csv"));
}

// A planted backup name (here a link to a file outside the vault) is never
// written through: the backup is created only where nothing exists.
TEST_F(StoredFiles, BackupNeverFollowsALink) {
  CorpusStore store = plain();
  dir_.write("v/Storage/a.txt", "old");
  dir_.write("outside.txt", "keep");
  fs::create_symlink(dir_ / "outside.txt", dir_ / "v/Storage/a.txt.bak");
  ASSERT_TRUE(store.files().write_file_bytes("Storage/a.txt", "new", true));
  EXPECT_EQ(dir_.read("outside.txt"), "keep");
  EXPECT_EQ(dir_.read("v/Storage/a.txt"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "v/Storage/a.txt.bak"));

  fs::create_symlink(dir_ / "missing.txt", dir_ / "v/Storage/b.txt.bak");
  dir_.write("v/Storage/b.txt", "old");
  ASSERT_TRUE(store.files().write_file_bytes("Storage/b.txt", "new", true));
  EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
}

TEST_F(StoredFiles, GuardedFileWritesCheckTheRevisionUnderTheFilesLock) {
  CorpusStore store = plain();
  dir_.write("v/Storage/a.bin", "v1");
  std::string stale = store::revision_of("other");
  EXPECT_EQ(store.files().write_file_bytes_if_revision("Storage/a.bin", "v2", true, stale).error(),
            fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", stale,
                        store::revision_of("v1")));
  EXPECT_EQ(dir_.read("v/Storage/a.bin"), "v1");
  EXPECT_FALSE(fs::exists(dir_ / "v/Storage/a.bin.bak"));

  auto written = store.files().write_file_bytes_if_revision("Storage/a.bin", "v2", true, store::revision_of("v1"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, store::revision_of("v2"));
  EXPECT_EQ(dir_.read("v/Storage/a.bin.bak"), "v1");
  EXPECT_EQ(store.files().write_file_bytes_if_revision("Storage/none", "x", false, stale).error(),
            "not a file: Storage/none");

  fs::path file = dir_ / "v/Storage/a.bin";
  testing_support::write_file(platform::files::lock_path_for(file), fmt::format("{}\n", ::getpid()));
  base::FakeClock clock;
  store.set_clock(clock);
  std::string held = fmt::format("another writer is holding {} — try again in a moment",
                                 platform::files::lock_path_for(file).string());
  EXPECT_EQ(store.files().write_file_bytes_if_revision("Storage/a.bin", "v3", false, store::revision_of("v2")).error(),
            held);
  EXPECT_EQ(store.files().write_file_bytes("Storage/a.bin", "v3", false).error(), held);
  EXPECT_EQ(dir_.read("v/Storage/a.bin"), "v2");
}

TEST_F(StoredFiles, FileStatReportsRevisionWritabilityAndLifecycle) {
  CorpusStore store = contract();
  std::string big(200'000, 'z');
  dir_.write("v/storage/velkin/a.docx", big);
  dir_.write("v/wiki/n.md", "# N");
  dir_.write("v/identity/x.png", "x");

  auto doc = store.files().file_stat("storage/velkin/a.docx");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->len, big.size());
  EXPECT_EQ(doc->revision, store::revision_of(big));
  EXPECT_TRUE(doc->writable);
  EXPECT_TRUE(doc->lifecycle_mutable);
  EXPECT_FALSE(doc->lifecycle_reason);
  EXPECT_TRUE(doc->modified_ms);

  auto note = store.files().file_stat("wiki/n.md");
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->writable);
  EXPECT_EQ(note->lifecycle_reason, "outside Velkin storage");

  auto reserved = store.files().file_stat("identity/x.png");
  ASSERT_TRUE(reserved);
  EXPECT_FALSE(reserved->writable);
  EXPECT_EQ(reserved->lifecycle_reason, "outside Velkin storage");

  EXPECT_EQ(store.files().file_stat("wiki").error(), "not a file: wiki");
  EXPECT_EQ(store.files().file_stat("wiki/none").error().rfind("stat wiki/none: ", 0), 0u);
}

TEST_F(StoredFiles, ChatImagesMustCarryTheirFormatsSignature) {
  CorpusStore store = contract();
  EXPECT_EQ(store.files().create_image_asset("photo.JPG", kJpeg).value(), "storage/images/photo.JPG");
  EXPECT_EQ(store.files().create_image_asset("photo.png", kJpeg).error(),
            "image payload does not match its .png filename");
  EXPECT_EQ(store.files().create_image_asset("photo.PNG", kJpeg).error(),
            "image payload does not match its .png filename");
  EXPECT_EQ(store.files().create_image_asset("photo.png", "").error(), "image payload is empty");
  EXPECT_EQ(store.files().create_image_asset("photo.svg", "<svg/>").error(),
            "chat images must use one of: png, jpg, jpeg, gif, webp, heic, heif, avif, bmp, tiff, tif");
  EXPECT_EQ(store.files().create_image_asset("photo", kJpeg).error(),
            "chat images must use one of: png, jpg, jpeg, gif, webp, heic, heif, avif, bmp, tiff, tif");
  EXPECT_FALSE(fs::exists(dir_ / "v/storage/images/photo.png"));
}

TEST_F(StoredFiles, ImportNeedsAFreshGrantForEveryCopy) {
  CorpusStore store = contract();
  base::FakeClock clock;
  store::ImportAuthorizations grants(clock);
  fs::path tarball = dir_.write("drop/Notes.tar.gz", "tgz");
  fs::path symbols = dir_.write("drop/###.txt", "txt");
  fs::path report = dir_.write("drop/Q3 Report.PDF", "%PDF-");

  constexpr std::string_view kNoGrant = "file import requires a fresh native drag-and-drop authorization";
  EXPECT_EQ(store.files().import_file(grants, tarball).error(), kNoGrant);
  EXPECT_FALSE(fs::exists(dir_ / "v/storage/notes-tar.gz"));

  grants.authorize_native_drop({tarball, symbols, report});
  EXPECT_EQ(store.files().import_file(grants, tarball).value(), "storage/notes-tar.gz");
  EXPECT_EQ(store.files().import_file(grants, symbols).value(), "storage/untitled.txt");
  EXPECT_EQ(store.files().import_file(grants, report).value(), "storage/q3-report.pdf");
  EXPECT_EQ(dir_.read("v/storage/notes-tar.gz"), "tgz");
  EXPECT_EQ(store.files().import_file(grants, tarball).error(), kNoGrant);

  grants.authorize_native_drop({tarball});
  clock.advance(std::chrono::seconds(31));
  EXPECT_EQ(store.files().import_file(grants, tarball).error(), kNoGrant);

  grants.authorize_native_drop({tarball});
  EXPECT_EQ(store.files().import_file(grants, tarball).value(), "storage/notes-tar-2.gz");
  EXPECT_EQ(store.files().import_file(grants, dir_ / "drop/").error(), "the dropped file has no readable name");
}

TEST_F(StoredFiles, ImportCopiesTheGrantedFileNotALinkPutInItsPlace) {
  CorpusStore store = plain();
  store::ImportAuthorizations grants;
  fs::path dropped = dir_.write("drop/a.txt", "dropped");
  dir_.write("secret.txt", "secret");
  grants.authorize_native_drop({dropped});
  fs::remove(dropped);
  fs::create_symlink(dir_ / "secret.txt", dropped);
  EXPECT_FALSE(store.files().import_file(grants, dropped));
  EXPECT_FALSE(fs::exists(dir_ / "v/Storage/a.txt"));
}

TEST_F(StoredFiles, ManagedFileRenamesKeepTheExtensionAndCarryTheBackup) {
  CorpusStore store = contract();
  dir_.write("v/storage/velkin/Plan.docx", "plan");
  dir_.write("v/storage/velkin/Plan.docx.bak", "old plan");
  dir_.write("v/storage/velkin/Other.docx", "other");

  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/Plan.docx", "Other").error(),
            "a file named “Other.docx” already exists here");
  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/Plan.docx", "Plan.DOCX").value(),
            "storage/velkin/Plan.docx");
  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/Plan.docx", " a/b:c.docx ").value(),
            "storage/velkin/a-b-c.docx");
  EXPECT_EQ(dir_.read("v/storage/velkin/a-b-c.docx"), "plan");
  EXPECT_EQ(dir_.read("v/storage/velkin/a-b-c.docx.bak"), "old plan");
  EXPECT_FALSE(fs::exists(dir_ / "v/storage/velkin/Plan.docx.bak"));

  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/a-b-c.docx", " .docx ").error(),
            "a document needs a name");
  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/a-b-c.docx", ".hidden").error(),
            "“.hidden.docx” can’t be used as a file name");
  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/a.pdf", "b").error(),
            "only documents and sheets can be renamed here: storage/velkin/a.pdf");
  EXPECT_EQ(store.files().rename_managed_file("storage/velkin/gone.xlsx", "b").error(),
            "file not found: storage/velkin/gone.xlsx");
  dir_.write("v/identity/cv.docx", "cv");
  EXPECT_EQ(store.files().rename_managed_file("identity/cv.docx", "b").error(),
            fmt::format(kWriteRefusal, "identity/cv.docx"));
}

TEST(ConvertedDocumentName, KeepsTheStemForConvertibleDocuments) {
  EXPECT_EQ(store::converted_document_name("/in/notes.RTF").value(), "notes.docx");
  EXPECT_EQ(store::converted_document_name("/in/a.b.pdf").value(), "a.b.docx");
  EXPECT_EQ(store::converted_document_name("/in/slides.key").error(),
            ".key has no faithful local DOCX conversion path");
  EXPECT_EQ(store::converted_document_name("/in/README").error(), "this file has no supported document extension");
  EXPECT_EQ(store::converted_document_name("/in/.odt").error(), "this file has no supported document extension");
}

TEST_F(StoredFiles, RestoreReturnsFilesToTheirOriginUnderAFreeName) {
  CorpusStore store = plain();
  dir_.write("v/Trash/Storage/a.pdf", "first");
  EXPECT_EQ(store.notes().restore_file("Trash/Storage/a.pdf").value(), "Storage/a.pdf");
  dir_.write("v/Trash/Storage/a.pdf", "second");
  EXPECT_EQ(store.notes().restore_file("Trash/Storage/a.pdf").value(), "Storage/a-2.pdf");
  EXPECT_EQ(dir_.read("v/Storage/a.pdf"), "first");
  dir_.write("v/trash/Plan.excalidraw", "{}");
  EXPECT_EQ(store.notes().restore_file("trash/Plan.excalidraw").value(), "Plan.excalidraw");

  dir_.write("v/Trash/notes/a.png", "x");
  EXPECT_EQ(store.notes().restore_file("Trash/notes/a.png").error(), "file has no restorable storage origin: Trash/notes/a.png");
  EXPECT_EQ(store.notes().restore_file("Storage/a.pdf").error(), "file is not in Archive or Trash: Storage/a.pdf");
  EXPECT_EQ(store.notes().restore_file("Trash/Storage/none.pdf").error(),
            "file has no restorable storage origin: Trash/Storage/none.pdf");
}

// The origin is read from a path anyone can name: it never leads into the
// reserved part of a contract vault or anywhere else the store may not write.
TEST_F(StoredFiles, RestoreKeepsTheWriteGuards) {
  CorpusStore store = contract();
  dir_.write("v/trash/identity/me.excalidraw", "{}");
  dir_.write("v/archive/projects/p.excalidraw", "{}");
  dir_.write("v/trash/storage/velkin/a.docx", "doc");
  dir_.write("v/trash/wiki/Plan.excalidraw", "{}");

  EXPECT_EQ(store.notes().restore_file("trash/identity/me.excalidraw").error(),
            fmt::format(kWriteRefusal, "identity/me.excalidraw"));
  EXPECT_EQ(store.notes().restore_file("archive/projects/p.excalidraw").error(),
            fmt::format(kWriteRefusal, "projects/p.excalidraw"));
  EXPECT_FALSE(fs::exists(dir_ / "v/identity"));
  EXPECT_TRUE(fs::exists(dir_ / "v/trash/identity/me.excalidraw"));

  EXPECT_EQ(store.notes().restore_file("trash/storage/velkin/a.docx").value(), "storage/velkin/a.docx");
  EXPECT_EQ(store.notes().restore_file("trash/wiki/Plan.excalidraw").value(), "wiki/Plan.excalidraw");

  TempDir other;
  other.write("v/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
  other.write("v/trash/storage/a.png", "x");
  auto read_only = vault::open_store(other / "v", true);
  ASSERT_TRUE(read_only);
  EXPECT_EQ(read_only->notes().restore_file("trash/storage/a.png").error(), store::kReadOnlyRefusal);
}

}  // namespace
