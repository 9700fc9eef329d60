/*
 * Covers reading and writing the chat-folders manifest, .velkin/chat-folders.json. A write must
 * carry the revision of the contents it replaces, so the tests pass along the revision returned by
 * the previous read or write. Refused writes are checked by their error text or by what is left on
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "contract_write_fixture.h"
#include "store/revision.h"
#include "vault/chat_folders.h"

namespace {
namespace fs = std::filesystem;
using contract_testing::Vaults;
using testing_support::read_file;

struct ManifestVault : Vaults {
  std::string root;
  ManifestVault() { root = active_contract_vault(); }
  fs::path manifest() const { return fs::path(root) / ".velkin/chat-folders.json"; }
};

TEST(ChatFolders, AMissingManifestReadsEmptyAndIsCreatedWithTheEmptyRevision) {
  ManifestVault v;
  auto empty = vault::tavrin_chat_folders(v.env, {v.root});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->contents, "");
  // The 64-bit FNV-1a offset basis, which is the hash of no bytes at all.
  EXPECT_EQ(empty->revision, "fnv1a64:cbf29ce484222325");

  std::string doc = R"({ "folders": [ {"name": "Work", "chats": ["a"]} ] })";
  // A wrong revision is refused even when there is no file yet, and must not create one.
  EXPECT_EQ(vault::tavrin_write_chat_folders(v.env, {v.root, doc, "fnv1a64:0000000000000000"}).error(),
            "revision conflict: expected fnv1a64:0000000000000000, found fnv1a64:cbf29ce484222325; the file changed "
            "after it was opened");
  EXPECT_FALSE(fs::exists(v.manifest()));
  EXPECT_EQ(vault::tavrin_write_chat_folders(v.env, {v.root, doc, empty->revision}), store::revision_of(doc));
  EXPECT_EQ(read_file(v.manifest()), doc);  // stored as given, not reformatted

  auto read = vault::tavrin_chat_folders(v.env, {v.root});
  EXPECT_EQ(read->contents, doc);
  EXPECT_EQ(read->revision, store::revision_of(doc));
  // This revision was right for the first write and is stale after it; the next line succeeds with
  // the current one.
  EXPECT_FALSE(vault::tavrin_write_chat_folders(v.env, {v.root, "[]", empty->revision}));
  EXPECT_TRUE(vault::tavrin_write_chat_folders(v.env, {v.root, "[]", read->revision}));
  EXPECT_FALSE(fs::exists(v.manifest().string() + ".lock"));
}

TEST(ChatFolders, RefusesOversizedAndMalformedManifests) {
  ManifestVault v;
  std::string empty_revision = store::revision_of("");
  // The two quotes count towards the limit: 262142 x's and 2 quotes make a valid JSON string of
  // exactly 262144 bytes.
  std::string largest = "\"" + std::string(vault::kMaxChatFoldersBytes - 2, 'x') + "\"";
  ASSERT_EQ(largest.size(), 262144u);
  std::string revision = empty_revision;
  auto written = vault::tavrin_write_chat_folders(v.env, {v.root, largest, revision});
  ASSERT_TRUE(written) << written.error();
  // The trailing space keeps the JSON valid and the revision is current, so the one byte too many
  // is the only ground for refusal.
  EXPECT_EQ(vault::tavrin_write_chat_folders(v.env, {v.root, largest + " ", *written}).error(),
            "the chat-folders manifest is unexpectedly large — refusing to write it.");

  auto bad = vault::tavrin_write_chat_folders(v.env, {v.root, "{\"a\": }", *written});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("chat folders must be valid JSON: ")) << bad.error();
  EXPECT_NE(bad.error().find("line 1, column"), std::string::npos) << bad.error();
  EXPECT_EQ(read_file(v.manifest()), largest);

  // The byte 0xff cannot occur in UTF-8. It is written straight to disk, past the command's own
  // checks.
  v.dir.write("vault/.velkin/chat-folders.json", "\xff");
  EXPECT_EQ(vault::tavrin_chat_folders(v.env, {v.root}).error(),
            "read chat folders: stream did not contain valid UTF-8");
}

TEST(ChatFolders, WritesOnlyInWritableVaultsAndNeverThroughALinkedVelkinFolder) {
  ManifestVault v;
  fs::create_directories(v.dir / "plain");
  v.add_folder(v.dir / "plain");
  std::string plain = (v.dir / "plain").string();
  // A plain folder can still be read; only the write below is refused.
  EXPECT_TRUE(vault::tavrin_chat_folders(v.env, {plain}));
  EXPECT_EQ(vault::tavrin_write_chat_folders(v.env, {plain, "{}", store::revision_of("")}).error(),
            "this vault is read-only for Velkin");

  fs::create_directories(v.dir / "outside");
  fs::create_directory_symlink(v.dir / "outside", fs::path(v.root) / ".velkin");
  EXPECT_EQ(vault::tavrin_write_chat_folders(v.env, {v.root, "{}", store::revision_of("")}).error(),
            "refusing symlink inside the corpus: .velkin");
  // Nothing at all may arrive through the link, a lock file included.
  EXPECT_TRUE(fs::is_empty(v.dir / "outside"));
}

}  // namespace
