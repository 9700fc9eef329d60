// Every action of the main screen, with its shortcut: the window's key
// handler and the command palette both read this one list.
import { flushAll } from "../bridge/flush";
import { invoke } from "../bridge/bridge";
import { app, attempt, loadVault, noteById, openTool, refreshList, type SideView } from "./app";
import { laneOf } from "./listing";
import { TOOLS } from "./tools";
import { createBoard } from "../boards/create";
import {
  addToMain,
  archiveNote,
  createNote,
  emptyTrash,
  exportNotePdfTo,
  fileNote,
  importImages,
  openInDefaultApp,
  purgeNote,
  restoreNote,
  revealNote,
  togglePinned,
  trashNote,
} from "./operations";

export interface Action {
  id: string;
  label: string;
  shortcut?: string;
  /** False hides the action from the palette (it needs an open note, say). */
  available?: () => boolean;
  run: () => void | Promise<void>;
}

const hasOpenNote = () => !!noteById(app.get().openId);
/** A note of text (boards have no front matter to pin or file by). */
const hasOpenText = () => noteById(app.get().openId)?.kind === "note";
const openInLane = (lane: string) => () => {
  const n = noteById(app.get().openId);
  return !!n && laneOf(n.folderId) === lane;
};
const openOutsideSinks = () => {
  const n = noteById(app.get().openId);
  return !!n && laneOf(n.folderId) !== "trash" && laneOf(n.folderId) !== "archive";
};

const showSide = (side: SideView) => () => app.set({ side });

export const ACTIONS: readonly Action[] = [
  { id: "note.new", label: "New note", shortcut: "Mod+N", run: () => createNote() },
  { id: "board.new", label: "New board", run: () => createBoard() },
  { id: "palette.search", label: "Search notes", shortcut: "Mod+Shift+F", run: () => app.set({ overlay: "search" }) },
  { id: "palette.switcher", label: "Open note by title", shortcut: "Mod+O", run: () => app.set({ overlay: "switcher" }) },
  { id: "palette.commands", label: "Show all commands", shortcut: "Mod+P", run: () => app.set({ overlay: "commands" }) },
  { id: "settings.open", label: "Open settings", shortcut: "Mod+,", run: () => app.set({ overlay: "settings" }) },
  { id: "note.save", label: "Save now", shortcut: "Mod+S", available: hasOpenNote, run: () => void flushAll() },
  // While a tool shows, the note's title field is not there to edit.
  { id: "note.rename", label: "Rename note", shortcut: "F2", available: () => hasOpenNote() && !app.get().tool, run: () => app.set({ renaming: true }) },
  { id: "note.pin", label: "Pin or unpin note", shortcut: "Mod+Shift+P", available: hasOpenText, run: () => togglePinned() },
  { id: "note.file", label: "File note into the vault", available: () => hasOpenText() && openOutsideSinks(), run: () => fileNote() },
  { id: "note.archive", label: "Archive note", shortcut: "Mod+Shift+A", available: openOutsideSinks, run: () => archiveNote() },
  { id: "note.trash", label: "Move note to Trash", shortcut: "Mod+Shift+Delete", available: openOutsideSinks, run: () => trashNote() },
  { id: "note.restore", label: "Restore note", available: () => openInLane("trash")() || openInLane("archive")(), run: () => restoreNote() },
  { id: "note.purge", label: "Delete note for good", available: openInLane("trash"), run: () => purgeNote() },
  { id: "note.reveal", label: "Reveal note in file manager", available: hasOpenNote, run: () => revealNote() },
  { id: "note.exportPdf", label: "Export as PDF…", available: () => noteById(app.get().openId)?.kind === "note", run: () => void exportNotePdfTo() },
  { id: "note.openExternal", label: "Open note in default app", available: hasOpenNote, run: () => openInDefaultApp() },
  { id: "note.addToMain", label: "Add note to Main", available: () => hasOpenNote() && !!app.get().main, run: () => addToMain() },
  { id: "trash.empty", label: "Empty Trash", run: () => emptyTrash() },
  { id: "import.images", label: "Import images…", run: () => importImages() },
  { id: "view.notes", label: "Show notes", shortcut: "Mod+1", run: showSide("notes") },
  { id: "view.tasks", label: "Show tasks", shortcut: "Mod+2", run: showSide("tasks") },
  { id: "view.journal", label: "Show journal", shortcut: "Mod+3", run: showSide("journal") },
  {
    id: "sort.toggle",
    label: "Sort notes by title or by date",
    run: () => app.set((s) => ({ sort: s.sort === "modified" ? "title" : "modified" })),
  },
  { id: "vault.refresh", label: "Reload vault from disk", run: async () => {
      await attempt(() => invoke("corpus_refresh_active_vault"));
      await refreshList();
    } },
  { id: "vault.reveal", label: "Reveal vault folder", run: () => void attempt(() => invoke("corpus_reveal")) },
  { id: "vault.reload", label: "Check vault again", run: () => loadVault() },
  { id: "window.hide", label: "Hide window", run: () => void attempt(() => invoke("hide_main_window")) },
  ...TOOLS.map((tool) => ({
    id: `tool.${tool.id}`,
    label: `Open ${tool.title}`,
    shortcut: tool.shortcut,
    run: () => openTool(tool.id),
  })),
];
