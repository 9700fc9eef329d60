// The vault commands' shared reply writers, byte for byte: the note summary
// alone, followed by the revision, in a list, and the whole listing.
#include "commands/vault_replies.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

store::NoteMeta sample_note() {
  return store::NoteMeta{.id = "work:01J",
                          .title = "Tē \"q\"",
                          .snippet = "line\tnext",
                          .body_empty = false,
                          .aliases = {"a", "b"},
                          .folder_id = "work:Projects",
                          .disk_folder_id = "work:Projects",
                          .created_at = 1700000000000,
                          .updated_at = -1,
                          .pinned = true,
                          .origin = std::nullopt,
                          .kind = store::EntryKind::Note};
}

const std::string kSampleText =
    R"({"id":"work:01J","title":"Tē \"q\"","snippet":"line\tnext","bodyEmpty":false,"aliases":["a","b"],)"
    R"("folderId":"work:Projects","diskFolderId":"work:Projects","createdAt":1700000000000,"updatedAt":-1,)"
    R"("pinned":true,"origin":null,"kind":"note"})";

TEST(VaultReplies, NoteSummaryRepliesAreWrittenExactly) {
  EXPECT_EQ(commands::reply_text(commands::respond_note_summary(sample_note())), kSampleText);
  EXPECT_EQ(commands::reply_text(commands::respond_note_meta(store::WriteResult{sample_note(), "fnv1a64:00ff"})),
            kSampleText.substr(0, kSampleText.size() - 1) + R"(,"revision":"fnv1a64:00ff"})");
  EXPECT_EQ(commands::reply_text(commands::respond_note_meta(base::fail("note not found: x"))),
            R"("note not found: x")");
  EXPECT_EQ(commands::note_list_json({sample_note(), sample_note()}).dump(), "[" + kSampleText + "," + kSampleText + "]");
  EXPECT_EQ(commands::note_list_json({}).dump(), "[]");
}

TEST(VaultReplies, ListingTextPutsFoldersFirst) {
  auto walk = std::make_shared<store::WalkCache>();
  walk->folders = {{"Projects", "Projects", std::nullopt}, {"Projects/a", "a", "Projects"}};
  walk->notes = {sample_note()};
  EXPECT_EQ(commands::listing_text(store::Listing(walk)),
            R"({"folders":[{"id":"Projects","name":"Projects","parentId":null},)"
            R"({"id":"Projects/a","name":"a","parentId":"Projects"}],"notes":[)" +
                kSampleText + "]}");
  EXPECT_EQ(commands::listing_text(store::Listing()), R"({"folders":[],"notes":[]})");
}

TEST(VaultReplies, ALimitedListingKeepsEveryFolderAndTheFirstNotes) {
  auto walk = std::make_shared<store::WalkCache>();
  walk->folders = {{"Projects", "Projects", std::nullopt}};
  store::NoteMeta second = sample_note();
  second.id = "second";
  walk->notes = {sample_note(), second};
  const std::string folders = R"({"folders":[{"id":"Projects","name":"Projects","parentId":null}],"notes":)";
  EXPECT_EQ(commands::listing_text(store::Listing(walk), 1), folders + "[" + kSampleText + "]}");
  EXPECT_EQ(commands::listing_text(store::Listing(walk), 0), folders + "[]}");
  EXPECT_EQ(commands::listing_text(store::Listing(walk), 5), commands::listing_text(store::Listing(walk)));
}

}  // namespace
