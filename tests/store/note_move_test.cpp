// Moving notes, boards and files between folders, through Archive and Trash,
// restoring files and removing items for good; the organizer's filing.
#include <gtest/gtest.h>

#include "organizer/note_filing.h"
#include "store/notes.h"
#include "store/placement.h"
#include "store/note_fixture.h"

namespace {

using notes_test::files_under;
using notes_test::Vault;

// The id stays with the note through a move and a delete while its path changes, and the note can
// be named by path in one call and by id in the next.
TEST(MoveNote, NotesKeepTheirIdWhetherNamedByIdOrPath) {
  Vault v(false);
  v.write("Inbox/n.md", "---\nid: n1\n---\n\n# N");
  v.write("Projects/n.md", "already here");
  // The fixture writes straight to disk, behind the store's back, so the vault is listed before
  // notes are looked up by id.
  ASSERT_TRUE(v->list());
  auto moved = v->notes().move_note("Inbox/n.md", "Projects");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->id, "n1");
  // Projects/n.md is taken, so the incoming note becomes "n (2).md" and the index follows the id
  // there. The file already in place is untouched.
  EXPECT_EQ(v->note_index().at("n1"), "Projects/n (2).md");
  EXPECT_EQ(v.read("Projects/n.md"), "already here");
  EXPECT_EQ(store::parse_frontmatter(v.read("Projects/n (2).md")).frontmatter->id, "n1");

  ASSERT_TRUE(v->notes().delete_item("n1"));
  // The " (2)" is dropped on the way to Trash, since n.md is free there.
  EXPECT_EQ(v->note_index().at("n1"), "Trash/n.md");
  // The origin is the folder the note was deleted from, not Inbox, where it first lay.
  EXPECT_EQ(v->notes().read("n1")->origin, "Projects");
  EXPECT_FALSE(v.exists("Projects/n.lock"));
}

// Boards and files are identified by path, so a move changes their id. Under a sink they keep
// their old folders, which lets equal names from different folders coexist.
TEST(MoveNote, BoardsAndFilesKeepTheirFolderUnderTheSinks) {
  Vault v(true);
  v.write("storage/excalidraw/Plan.excalidraw", "{}");
  v.write("storage/images/a.png", "png");
  v.write("wiki/Notes/X.MD", "upper");
  ASSERT_TRUE(v->notes().delete_item("storage/excalidraw/Plan.excalidraw"));
  EXPECT_TRUE(v.exists("trash/storage/excalidraw/Plan.excalidraw"));
  v.write("storage/excalidraw/Plan.excalidraw", "{\"second\":1}");
  // Moving to "Trash" lands where delete_item does. Plan.excalidraw is already there, so the
  // second board becomes Plan-2.excalidraw and its title follows the new name.
  auto second = v->notes().move_note("storage/excalidraw/Plan.excalidraw", "Trash");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->id, "trash/storage/excalidraw/Plan-2.excalidraw");
  EXPECT_EQ(second->kind, store::EntryKind::Board);
  EXPECT_EQ(second->title, "Plan-2");
  // The folder id spells the sink "Trash", while the path in the id uses the vault's lower-case
  // "trash".
  EXPECT_EQ(second->folder_id, "Trash/storage/excalidraw");

  auto file = v->notes().move_note("wiki/Notes/X.MD", "wiki");
  ASSERT_TRUE(file) << file.error();
  // The upper-case extension makes this a plain file rather than a note, so its id is its path.
  EXPECT_EQ(file->kind, store::EntryKind::File);
  EXPECT_EQ(file->id, "wiki/X.MD");

  // The destination is the file's own folder, yet the read-only refusal still wins over treating
  // the move as nothing to do.
  auto stay = v->notes().move_note("storage/images/a.png", "storage/images");
  EXPECT_EQ(stay.error(),
            "this location is read-only to velkin in this vault — it writes Library notes, chats, and boards (refused: "
            "storage/images/a.png)");
  // For a movable file, a move to its own folder succeeds with the id unchanged; it must not
  // collide with itself and become X-2.MD.
  auto same = v->notes().move_note("wiki/X.MD", "wiki");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->id, "wiki/X.MD");
}

TEST(FileLifecycle, SinkRestoreAndRefusals) {
  Vault v(false);
  v.write("Storage/a.pdf", "pdf");
  v.write("Storage/n.md", "# n");
  auto trashed = v->notes().move_note("Storage/a.pdf", "Trash");
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_EQ(trashed->id, "Trash/Storage/a.pdf");
  v.write("Storage/a.pdf", "newer");
  // The target is the path with "Trash/" taken off. Storage/a.pdf has been written anew since, so
  // the restored file becomes a-2.pdf and the newer one keeps its name and text.
  auto restored = v->notes().restore_file("Trash/Storage/a.pdf");
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, "Storage/a-2.pdf");
  EXPECT_EQ(v.read("Storage/a.pdf"), "newer");

  auto archived = v->notes().move_file_to_sink("Storage/a.pdf", "Archive");
  ASSERT_TRUE(archived);
  EXPECT_EQ(*archived, "Archive/Storage/a.pdf");
  // Sink names are matched by case: "Trash" is accepted elsewhere in this test, "trash" is not.
  EXPECT_EQ(v->notes().move_file_to_sink("Storage/a-2.pdf", "trash").error(), "not a file lifecycle destination: trash");
  // A note is refused here even though it lies in Storage; notes go through move_note instead.
  EXPECT_EQ(v->notes().move_file_to_sink("Storage/n.md", "Trash").error(),
            "this file can't move (outside Velkin storage): Storage/n.md");
  // What follows "Trash/" has to lead back into Storage. No such file was created, so this refusal
  // comes from the path alone.
  EXPECT_EQ(v->notes().restore_file("Trash/notes/a.png").error(), "file has no restorable storage origin: Trash/notes/a.png");
  EXPECT_EQ(v->notes().restore_file("Storage/a-2.pdf").error(), "file is not in Archive or Trash: Storage/a-2.pdf");
  v.write("Trash/b.excalidraw", "{}");
  // A board lying directly in Trash has no folder to return to, so it goes to the top of the
  // vault.
  EXPECT_EQ(*v->notes().restore_file("Trash/b.excalidraw"), "b.excalidraw");
  // Set last, because the earlier steps need to write. The file named next exists and lies in
  // Storage, so read-only is the one reason left to refuse it.
  v->set_read_only(true);
  EXPECT_EQ(v->notes().move_file_to_sink("Storage/a-2.pdf", "Trash").error(), "this file can't move (read-only vault): Storage/a-2.pdf");
}

TEST(FileLifecycle, FreeFileNames) {
  testing_support::TempDir dir;
  dir.write("f/a.png", "");
  dir.write("f/archive.tar.gz", "");
  dir.write("f/.env", "");
  dir.write("f/dot.", "");
  dir.write("f/plain", "");
  EXPECT_EQ(store::unique_file_path(dir.path(), "f", "a.png"), "f/a-2.png");
  // The number goes before the last dot, so "archive.tar.gz" splits into "archive.tar" and ".gz".
  EXPECT_EQ(store::unique_file_path(dir.path(), "f", "archive.tar.gz"), "f/archive.tar-2.gz");
  // A leading dot does not start an extension, so the number goes at the end.
  EXPECT_EQ(store::unique_file_path(dir.path(), "f", ".env"), "f/.env-2");
  EXPECT_EQ(store::unique_file_path(dir.path(), "f", "dot."), "f/dot-2.");
  EXPECT_EQ(store::unique_file_path(dir.path(), "f", "plain"), "f/plain-2");
  // A free name comes back unchanged, and an empty folder adds no leading slash.
  EXPECT_EQ(store::unique_file_path(dir.path(), "", "new.png"), "new.png");
}

TEST(Purge, SystemTrashFirstThenTheVaultsFallback) {
  Vault v(false);
  v.write("Trash/a.png", "one");
  v.write("Trash/n.md", "---\nid: n\n---\n\n# N");
  ASSERT_TRUE(v->list());
  ASSERT_TRUE(v->notes().purge("n"));
  EXPECT_FALSE(v->note_index().contains("n"));
  // The fake system trash sits beside the vault folder, not inside it.
  EXPECT_TRUE(std::filesystem::exists(v.dir / "desktop-trash/n.md"));

  // From here the system trash refuses, and purge still succeeds by moving the file into the
  // vault's own .velkin/trash.
  v.trash.refuse_with("no trash here");
  ASSERT_TRUE(v->notes().purge("Trash/a.png"));
  v.write("Trash/a.png", "two");
  ASSERT_TRUE(v->notes().purge("Trash/a.png"));
  // A taken name gets its number in front here: the second a.png becomes "2-a.png", which also
  // sorts first. Neither copy overwrites the other.
  EXPECT_EQ(files_under(v.root() / ".velkin/trash"), (std::vector<std::string>{"2-a.png", "a.png"}));
  EXPECT_EQ(v.read(".velkin/trash/a.png"), "one");
  EXPECT_EQ(v.read(".velkin/trash/2-a.png"), "two");
  // One accepted request and two refused ones: a refusal is not remembered, so the system trash is
  // asked again at the next purge.
  EXPECT_EQ(v.trash.requests().size(), 3u);
}

TEST(Filing, FilerMoveFileNoteAndAreaIndexes) {
  Vault v(true);
  v.write("wiki/_inbox/a.md", "---\nid: a\narea: people/family\n---\n\n# A");
  v.write("wiki/_inbox/b.md", "---\nid: b\narea: People/Neighbours\n---\n\n# B");
  v.write("wiki/_inbox/c.md", "---\nid: c\narea:  \n---\n\n# C");
  v.write("wiki/_inbox/d.md", "---\nid: d\narea: ../x\n---\n\n# D");
  ASSERT_TRUE(v->list());
  auto filed = organizer::file_note(*v, "a");
  ASSERT_TRUE(filed) << filed.error();
  // The area is matched without regard to case, and the folders get their capitals:
  // "people/family" files into People/Family.
  EXPECT_EQ(v->note_index().at("a"), "wiki/People/Family/a.md");
  // This has the same two-part shape as the area accepted above, so shape alone does not make an
  // area valid.
  EXPECT_EQ(organizer::file_note(*v, "b").error(), "invalid area: People/Neighbours");
  // An area of nothing but blanks counts as absent, not as invalid.
  EXPECT_EQ(organizer::file_note(*v, "c").error(), "note has no `area` to file into");
  EXPECT_EQ(organizer::file_note(*v, "d").error(), "invalid area: ../x");
  // Unlike move_note, which accepts a move to the same folder, the filer reports it as an error.
  EXPECT_EQ(organizer::filer_move(*v, "b", "wiki/_inbox").error(), "already in wiki/_inbox");

  // A new area has no folder yet: its first index still gets written.
  ASSERT_TRUE(organizer::write_area_index(*v, "Projects", "# Projects index\n"));
  EXPECT_EQ(v.read("wiki/Projects/_index.md"), "# Projects index\n");
  ASSERT_TRUE(organizer::write_area_index(*v, "Projects", ""));
  EXPECT_FALSE(v.exists("wiki/Projects/_index.md"));
  // The index is already gone, and removing it again still succeeds.
  ASSERT_TRUE(organizer::write_area_index(*v, "Projects", ""));
  EXPECT_EQ(organizer::write_area_index(*v, "a/b", "x").error(), "invalid area: a/b");

  v.write(".velkin/settings.json", R"({"brainEnabled": false})");
  // Note b failed earlier for its area, so getting this message instead shows that the switch is
  // checked first. The settings file was written straight to disk and takes effect on the next
  // call.
  EXPECT_EQ(organizer::file_note(*v, "b").error(), "This vault's Librarian is off — nothing files or enriches it.");
}

}  // namespace
