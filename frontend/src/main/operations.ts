// What a person can do to notes and boards: create, move, file, archive,
// trash, restore, purge, rename a board, and the front-matter switches. Each
// refusal shows the core's sentence in a toast; the listing is refreshed by
// the core's change event, and at once here so the screen never lags behind
// an action.
//
// A board's id is its path, so a board that moves or is renamed is a new id:
// the open board follows it. It is saved first, and stays where it is when
// its drawing cannot be saved, so nothing drawn is left behind.
import { invoke } from "../bridge/bridge";
import type { ListedNote } from "../bridge/commands";
import { flushAll } from "../bridge/flush";
import { importAuthorized, pdfNameFor } from "../documents/files";
import { app, attempt, confirm, followItem, mayLeave, noteById, openNote, refreshList, refreshTrees, resolveRefs, toast } from "./app";
import { folderForNewNote, laneFolderId, laneOf } from "./listing";
import {
  addFolder,
  addNote,
  createView,
  deleteView,
  refsOf,
  renameFolder,
  renameView,
  serializeMain,
  type TreePath,
  type ViewsEdit,
} from "./mainTree";

export async function createNote(body = ""): Promise<void> {
  const { place, folders } = app.get();
  const created = await attempt(() => invoke("corpus_create", { folderId: folderForNewNote(place, folders), body }));
  if (!created) return;
  await refreshList();
  openNote(created.id, { focus: true });
}

function target(id?: string | null): ListedNote | undefined {
  const note = noteById(id ?? app.get().openId);
  if (!note) toast("Choose a note first.", "info");
  return note;
}

async function afterMove(): Promise<void> {
  await refreshList();
}

const isBoard = (id: string) => noteById(id)?.kind === "board";

/**
 * Saves before a board's file moves: false (with the reason shown) when the
 * open board holds a drawing that cannot be saved, which must not be moved
 * away from under it.
 */
async function boardSaved(id: string): Promise<boolean> {
  if (app.get().openId === id && !mayLeave()) return false;
  if (await flushAll()) return true;
  toast("The board is not saved, so it stays where it is. Save it first (its problem is shown above the drawing).");
  return false;
}

export async function moveNote(id: string, targetFolder: string): Promise<void> {
  if (isBoard(id)) {
    if (!(await boardSaved(id))) return;
    const moved = await attempt(() => invoke("corpus_move", { id, targetFolder }));
    if (moved) followItem(id, moved);
    await afterMove();
    return;
  }
  await flushAll();
  if (await attempt(() => invoke("corpus_move", { id, targetFolder }))) await afterMove();
}

/** Renames a board (its file); the open board follows the new name. */
export async function renameBoard(id: string, name: string): Promise<void> {
  if (!(await boardSaved(id))) return;
  const renamed = await attempt(() => invoke("corpus_rename_board", { id, name: name.trim() }));
  if (renamed) followItem(id, renamed);
  await afterMove();
}

export async function fileNote(id?: string | null): Promise<void> {
  const note = target(id);
  if (!note) return;
  await flushAll();
  const path = await attempt(() => invoke("corpus_file_note", { id: note.id }));
  if (path !== undefined) {
    toast(`Filed as ${path}`, "info");
    await afterMove();
  }
}

export async function archiveNote(id?: string | null): Promise<void> {
  const note = target(id);
  if (!note) return;
  await moveNote(note.id, laneFolderId("archive", app.get().folders));
}

export async function trashNote(id?: string | null): Promise<void> {
  const note = target(id);
  if (!note) return;
  if (note.kind === "board") {
    // A move, whose answer names the board's place in the Trash.
    await moveNote(note.id, laneFolderId("trash", app.get().folders));
    if (noteById(note.id)?.kind !== "board") toast(`“${note.title}” is in the Trash.`, "info");
    return;
  }
  await flushAll();
  if ((await attempt(() => invoke("corpus_delete", { id: note.id }))) !== undefined) {
    toast(`“${note.title}” is in the Trash.`, "info");
    await afterMove();
  }
}

/** Back to the folder it came from (the vault root when that is not known). */
export async function restoreNote(id?: string | null): Promise<void> {
  const note = target(id);
  if (!note) return;
  if (note.kind === "board") {
    // A board keeps its folder below the Trash or Archive; the core puts it back there.
    if (!(await boardSaved(note.id))) return;
    const restored = await attempt(() => invoke("corpus_restore_file", { id: note.id }));
    if (restored !== undefined) followItem(note.id, restored);
    await afterMove();
    return;
  }
  await moveNote(note.id, note.origin ?? "");
}

export function purgeNote(id?: string | null): void {
  const note = target(id);
  if (!note) return;
  if (laneOf(note.folderId) !== "trash") {
    toast("Only notes in the Trash can be deleted for good. Move it to the Trash first.", "info");
    return;
  }
  confirm({
    title: `Delete “${note.title}” for good?`,
    detail: "It is removed from the vault and cannot be restored from the Trash.",
    confirmLabel: "Delete for good",
    run: async () => {
      if ((await attempt(() => invoke("corpus_purge", { id: note.id }))) !== undefined) {
        if (app.get().openId === note.id) app.set({ openId: null });
        await afterMove();
      }
    },
  });
}

export function emptyTrash(): void {
  const inTrash = app.get().notes.filter((n) => laneOf(n.folderId) === "trash");
  if (inTrash.length === 0) {
    toast("The Trash is empty.", "info");
    return;
  }
  confirm({
    title: `Delete ${inTrash.length} item${inTrash.length === 1 ? "" : "s"} in the Trash for good?`,
    detail: "They cannot be restored.",
    confirmLabel: "Empty Trash",
    run: async () => {
      for (const n of inTrash) {
        if ((await attempt(() => invoke("corpus_purge", { id: n.id }))) === undefined) break;
      }
      await afterMove();
    },
  });
}

export async function setPinned(id: string, pinned: boolean): Promise<void> {
  if ((await attempt(() => invoke("corpus_set_pinned", { id, pinned }))) !== undefined) await refreshList();
}

export async function setLocked(id: string, locked: boolean): Promise<boolean> {
  return (await attempt(() => invoke("corpus_set_locked", { id, locked }))) !== undefined;
}

export async function setSecure(id: string, secure: boolean): Promise<boolean> {
  await flushAll();
  const ok = (await attempt(() => invoke("corpus_set_secure", { id, secure }))) !== undefined;
  if (ok) await refreshList();
  return ok;
}

export async function togglePinned(id?: string | null): Promise<void> {
  const note = target(id);
  if (note) await setPinned(note.id, !note.pinned);
}

/**
 * Writes the note's PDF to a place the person picks in the save dialog.
 * Cancelling the dialog does nothing; a refusal shows the core's sentence.
 * Answers the path written, or null.
 */
export async function exportNotePdfTo(id?: string | null): Promise<string | null> {
  const note = target(id);
  if (!note || note.kind !== "note") return null;
  // The PDF is made from what is on disk: write what was just typed first.
  await flushAll();
  const written = await attempt(() => invoke("corpus_export_note_pdf_to", { id: note.id, name: pdfNameFor(note.title), title: note.title }));
  if (!written) return null;
  toast(`PDF saved as ${written}`, "info");
  return written;
}

export async function revealNote(id?: string | null): Promise<void> {
  const note = target(id);
  if (note) await attempt(() => invoke("corpus_reveal_file", { id: note.id }));
}

export async function openWith(id: string, appName: string): Promise<void> {
  await flushAll();
  await attempt(() => invoke("corpus_open_file_with", { id, app: appName }));
}

export async function openInDefaultApp(id?: string | null): Promise<void> {
  const note = target(id);
  if (!note) return;
  await flushAll();
  await attempt(() => invoke("corpus_open_file", { id: note.id }));
}

/** Copies files the desktop authorised (a drop, the image picker) into the vault. */
export async function importPaths(paths: readonly string[]): Promise<void> {
  const { imported, failures } = await importAuthorized(paths);
  for (const failure of failures) toast(failure);
  const count = imported.length;
  if (count > 0) {
    toast(`Imported ${count} file${count === 1 ? "" : "s"}.`, "info");
    await refreshList();
  }
}

export async function importImages(): Promise<void> {
  const paths = await attempt(() => invoke("corpus_pick_images"));
  if (paths && paths.length > 0) await importPaths(paths);
}

export async function addToMain(id?: string | null): Promise<void> {
  const note = target(id);
  const main = app.get().main;
  if (!note || !main) return;
  await writeMain({ ...main.manifest, tree: addNote(main.manifest.tree, note.id) });
}

/** Writes Main under the revision last read; a refusal re-reads it so the sidebar shows what is there. */
export async function writeMain(manifest: NonNullable<ReturnType<typeof app.get>["main"]>["manifest"]): Promise<void> {
  const main = app.get().main;
  if (!main) return;
  const revision = await attempt(() =>
    invoke("corpus_main_write", { contents: serializeMain(manifest), expectedRevision: main.revision }),
  );
  if (revision !== undefined) {
    app.set({ main: { manifest, revision } });
    void resolveRefs();
  } else await refreshTrees();
}

/** A new folder in Main, inside the folder at `parent` (the top level for []); resolves to its path, or null. */
export async function createMainFolder(name: string, parent: TreePath = []): Promise<TreePath | null> {
  const main = app.get().main;
  if (!main) return null;
  const edit = addFolder(main.manifest.tree, parent, name);
  if ("error" in edit) {
    toast(edit.error);
    return null;
  }
  await writeMain({ ...main.manifest, tree: edit.tree });
  return edit.path;
}

export async function renameMainFolder(path: TreePath, name: string): Promise<void> {
  const main = app.get().main;
  if (!main) return;
  const edit = renameFolder(main.manifest.tree, path, name);
  if (!edit) return;
  if ("error" in edit) {
    toast(edit.error);
    return;
  }
  await writeMain({ ...main.manifest, tree: edit.tree });
}

/**
 * Writes views.json under the revision last read; the core keeps the notes'
 * view tags and Main in step. Afterwards both trees are read again, since the
 * core may have added the view's notes to Main.
 */
async function writeViews(edit: (contents: string) => ViewsEdit): Promise<boolean> {
  const file = app.get().viewsFile;
  if (!file) return false;
  let result: ViewsEdit;
  try {
    result = edit(file.contents);
  } catch {
    result = { error: "The views file is not valid JSON; fix or remove .velkin/views.json first." };
  }
  if ("error" in result) {
    toast(result.error);
    return false;
  }
  const contents = result.contents;
  await flushAll();
  const revision = await attempt(() => invoke("corpus_views_write", { contents, expectedRevision: file.revision }));
  await refreshTrees();
  void resolveRefs();
  return revision !== undefined;
}

export async function newView(name: string): Promise<void> {
  if (await writeViews((c) => createView(c, name))) {
    const view = app.get().views.find((v) => v.name === name.trim());
    if (view) app.set({ place: { kind: "view", name: view.name, refs: refsOf(view.tree) }, side: "notes" });
  }
}

export async function renameViewNamed(from: string, to: string): Promise<void> {
  if (await writeViews((c) => renameView(c, from, to))) {
    const place = app.get().place;
    if (place.kind === "view" && place.name === from) app.set({ place: { ...place, name: to.trim() } });
  }
}

export function deleteViewNamed(name: string): void {
  confirm({
    title: `Delete the view “${name}”?`,
    detail: "Its notes stay in the vault and in Main; only the view goes.",
    confirmLabel: "Delete view",
    run: async () => {
      if (await writeViews((c) => deleteView(c, name))) {
        const place = app.get().place;
        if (place.kind === "view" && place.name === name) app.set({ place: { kind: "all" } });
      }
    },
  });
}

export async function createFolder(name: string, parentId?: string | null): Promise<void> {
  const folder = await attempt(() => invoke("corpus_create_folder", { name, parentId: parentId ?? null }));
  if (folder) {
    await refreshList();
    app.set({ place: { kind: "folder", id: folder.id } });
  }
}
