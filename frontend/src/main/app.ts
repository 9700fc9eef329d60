// The main screen's state and the actions that change it. Components read
// slices through useApp(); actions talk to the core through the bridge and
// put what they learn into the store. Errors become toasts carrying the
// core's sentence unchanged.
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import {
  LISTED_FIELDS,
  type ContentsRevision,
  type FolderMeta,
  type ListedNote,
  type NoteMeta,
  type NoteRecord,
  type SearchHit,
  type VaultListRecord,
  type WrittenNote,
} from "../bridge/commands";
import { createStore, useStore } from "../ui/store";
import { placeNote, sortNotes, type Place, type SortOrder } from "./listing";
import { knowSnippets } from "./snippets";
import { parseMain, parseViews, refsOf, type MainManifest, type NamedView } from "./mainTree";

export type Phase = "loading" | "welcome" | "recovery" | "ready";
export type Overlay = null | "search" | "switcher" | "commands" | "settings";
export type SideView = "notes" | "tasks" | "journal";

export interface Toast {
  id: number;
  text: string;
  tone: "error" | "info";
}

export interface Confirmation {
  title: string;
  detail: string;
  confirmLabel: string;
  run: () => void | Promise<void>;
}

export interface AppState {
  phase: Phase;
  /** Why the vault could not be listed (shown on the recovery screen). */
  vaultProblem: string | null;
  vaults: VaultListRecord | null;
  folders: FolderMeta[];
  /** Every note of the vault, without the members only the rows in sight show (snippets.ts). */
  notes: ListedNote[];
  /** Bumped on every fresh listing, so open notes can look for outside changes. */
  listGeneration: number;
  /** False while only the first rows of the window's first listing are here (counts would mislead). */
  listComplete: boolean;
  main: { manifest: MainManifest; revision: string } | null;
  views: NamedView[];
  /** views.json as read, for edits written back under its revision. */
  viewsFile: ContentsRevision | null;
  /**
   * The note id each Main or view reference names when it is not an id of
   * the listing itself (a vault-relative path), as the core resolves it.
   */
  refIds: ReadonlyMap<string, string>;
  place: Place;
  sort: SortOrder;
  side: SideView;
  openId: string | null;
  /** Where to put the cursor once the open note is shown: a search term, or the end. */
  openAt: { query?: string; focus: boolean } | null;
  overlay: Overlay;
  /**
   * What the search palette last showed, kept once it closes: the chat can
   * take these results as its context. Null before any search.
   */
  searchResults: { query: string; hits: SearchHit[] } | null;
  /** The open note's title is being edited in the editor's toolbar. */
  renaming: boolean;
  /** The tool panel shown in the editor's place (tools.ts), or none. */
  tool: string | null;
  toasts: Toast[];
  confirmation: Confirmation | null;
}

export const app = createStore<AppState>({
  phase: "loading",
  vaultProblem: null,
  vaults: null,
  folders: [],
  notes: [],
  listGeneration: 0,
  listComplete: false,
  main: null,
  views: [],
  viewsFile: null,
  refIds: new Map(),
  place: { kind: "all" },
  sort: "modified",
  side: "notes",
  openId: null,
  openAt: null,
  overlay: null,
  searchResults: null,
  renaming: false,
  tool: null,
  toasts: [],
  confirmation: null,
});

export function useApp<T>(select: (s: AppState) => T): T {
  return useStore(app, select);
}

let nextToast = 1;

/** A non-blocking message; errors stay until dismissed or replaced by newer ones, others fade. */
export function toast(text: string, tone: Toast["tone"] = "error"): void {
  const id = nextToast++;
  app.set((s) => ({ toasts: [...s.toasts.slice(-3), { id, text, tone }] }));
  if (typeof window !== "undefined") {
    window.setTimeout(() => dismissToast(id), tone === "error" ? 8000 : 4000);
  }
}

export function dismissToast(id: number): void {
  app.set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
}

/** Runs an action; a refusal shows the core's sentence and resolves to undefined. */
export async function attempt<T>(run: () => Promise<T>): Promise<T | undefined> {
  try {
    return await run();
  } catch (err) {
    toast(sentenceOf(err));
    return undefined;
  }
}

export function confirm(c: Confirmation): void {
  app.set({ confirmation: c });
}

/**
 * Notes by id, rebuilt when the listing changes. Screens' selectors use it
 * with the state they are given: they run on every change of the store, and
 * a scan of a large vault's listing on each would slow typing.
 */
let byIdCache: { notes: ListedNote[]; map: Map<string, ListedNote> } | null = null;
export function noteById(id: string | null, state: AppState = app.get()): ListedNote | undefined {
  if (!id) return undefined;
  const notes = state.notes;
  if (!byIdCache || byIdCache.notes !== notes) byIdCache = { notes, map: new Map(notes.map((n) => [n.id, n])) };
  return byIdCache.map.get(id);
}

/**
 * Puts the summary a write answered into the listing. The core's watcher
 * ignores the application's own writes, so without this the list would show
 * a saved note's old title and snippet until the next outside change.
 */
export function upsertNote(written: WrittenNote): void {
  knowSnippets([written]);
  app.set((s) => ({ notes: placeNote(s.notes, listed(written), "modified") }));
}

/** What the listing keeps of a whole note record. */
function listed(note: NoteMeta): ListedNote {
  const { id, title, bodyEmpty, aliases, folderId, updatedAt, pinned, origin, kind } = note;
  return { id, title, bodyEmpty, aliases, folderId, updatedAt, pinned, origin, kind };
}

/**
 * An item that now has another id (a board's id is its path, so a move or a
 * rename makes a new one): the listing holds it under the new id at once,
 * and the open item follows it, so the window never shows an id that is gone.
 * `moved` is the core's summary, or only the new id (the next listing fills in the rest).
 */
export function followItem(oldId: string, moved: NoteMeta | string): void {
  const newId = typeof moved === "string" ? moved : moved.id;
  if (newId === oldId) return;
  if (typeof moved !== "string") knowSnippets([moved]);
  app.set((s) => {
    const old = noteById(oldId, s);
    const summary = typeof moved === "string" ? (old ? { ...old, id: newId } : null) : listed(moved);
    const rest = s.notes.filter((n) => n.id !== oldId);
    return {
      notes: summary ? placeNote(rest, summary, "modified") : rest,
      openId: s.openId === oldId ? newId : s.openId,
      renaming: s.openId === oldId ? false : s.renaming,
    };
  });
}

let listing: Promise<void> | null = null;
let listAgain = false;

/**
 * How many notes a window's first listing asks for before the whole one:
 * more than a screen holds. The whole listing of a large vault is megabytes
 * that take a second or more to build, carry and parse.
 */
export const FIRST_ROWS = 200;

/** The first rows, when the window has listed nothing yet; trouble is left to the whole listing. */
async function listFirstRows(): Promise<void> {
  if (app.get().listGeneration !== 0 || app.get().notes.length !== 0) return;
  try {
    // Marks of the start's timeline, for the start-up benchmark.
    performance.mark("velkin:first-rows-asked");
    const first = await invoke("corpus_list", { limit: FIRST_ROWS });
    performance.mark("velkin:first-rows-answered");
    if (app.get().listGeneration !== 0) return;
    knowSnippets(first.notes);
    app.set((s) => ({
      folders: first.folders,
      notes: sortNotes(first.notes.map(listed), "modified"),
      phase: s.phase === "welcome" ? "welcome" : "ready",
      vaultProblem: null,
    }));
  } catch {
    // The whole listing below tells what is wrong.
  }
}

/** Lists the active vault again (coalescing bursts of change events into one more listing). */
export function refreshList(): Promise<void> {
  if (listing) {
    listAgain = true;
    return listing;
  }
  listing = (async () => {
    await listFirstRows();
    do {
      listAgain = false;
      try {
        // Tens of thousands of notes: only the members the window uses of every one.
        const reply = await invoke("corpus_list", { fields: LISTED_FIELDS });
        app.set((s) => ({
          folders: reply.folders,
          notes: sortNotes(reply.notes, "modified"),
          listGeneration: s.listGeneration + 1,
          listComplete: true,
          phase: s.phase === "welcome" ? "welcome" : "ready",
          vaultProblem: null,
        }));
      } catch (err) {
        // The active vault cannot be listed: its folder is gone or unreadable.
        app.set((s) => ({
          phase: s.phase === "welcome" ? "welcome" : "recovery",
          vaultProblem: sentenceOf(err),
        }));
      }
    } while (listAgain);
    listing = null;
  })();
  const listed = listing;
  void Promise.all([listed, refreshTrees()]).then(resolveRefs);
  return listed;
}

/** The Main tree and the named views; a vault without them shows none. */
export async function refreshTrees(): Promise<void> {
  try {
    const [main, views] = await Promise.all([invoke("corpus_main_read"), invoke("corpus_views_read")]);
    // Unchanged files: the same trees stay, so nothing that shows them works again.
    const now = app.get();
    if (now.main?.revision === main.revision && now.viewsFile?.revision === views.revision) return;
    app.set({
      main: { manifest: parseMain(main.contents), revision: main.revision },
      views: parseViews(views.contents),
      viewsFile: views,
    });
  } catch {
    app.set({ main: null, views: [], viewsFile: null });
  }
}

let resolving = 0;

/**
 * Asks the core which note each Main and view reference names when it is
 * not a note id of the listing (views may name notes by path). Runs after
 * every listing and tree change: a moved note's path no longer names it.
 */
export async function resolveRefs(): Promise<void> {
  const token = ++resolving;
  const state = app.get();
  const { main, views } = state;
  const refs = new Set([...(main ? refsOf(main.manifest.tree) : []), ...views.flatMap((v) => refsOf(v.tree))]);
  const wanted = [...refs].filter((r) => !noteById(r, state));
  const pairs = await Promise.all(
    wanted.map((target) =>
      invoke("corpus_resolve_ref", { target }).then(
        (id) => [target, id] as const,
        () => null,
      ),
    ),
  );
  if (token !== resolving) return;
  const refIds = new Map<string, string>();
  for (const pair of pairs) if (pair && pair[1] !== pair[0]) refIds.set(pair[0], pair[1]);
  // A fresh map, even an equal one, makes the note list filter and sort the whole vault again.
  const current = app.get().refIds;
  if (current.size === refIds.size && [...refIds].every(([ref, id]) => current.get(ref) === id)) return;
  app.set({ refIds });
}

/** The note id a Main or view reference names (the reference itself when it is one). */
export function idOfRef(ref: string): string {
  return app.get().refIds.get(ref) ?? ref;
}

export async function refreshVaults(): Promise<void> {
  try {
    app.set({ vaults: await invoke("corpus_list_config") });
  } catch {
    // The vault list is a convenience of the switcher; the listing reports real trouble.
  }
}

/** Start-up and every vault change: first run, recovery, or the vault's notes. */
export async function loadVault(): Promise<void> {
  void refreshVaults();
  let configured = true;
  try {
    configured = await invoke("corpus_status");
  } catch {
    // Unknown: try to list, which tells the rest.
  }
  if (!configured) {
    const wasReady = app.get().phase === "ready" || app.get().phase === "recovery";
    app.set({ phase: wasReady ? "recovery" : "welcome", openId: null });
    // The desktop relies on the main screen listing the vault at load, even on a first run.
    await invoke("corpus_list").catch(() => undefined);
    return;
  }
  if (app.get().phase === "welcome") app.set({ phase: "loading" });
  await refreshList();
}

/**
 * Files of the vault changed. While the recovery screen shows, the vault's
 * folder may have come back: the core then watches it again and says only
 * that files changed, so the whole vault is checked again, which leaves the
 * recovery screen once it lists.
 */
export function onCorpusChanged(): Promise<void> {
  return app.get().phase === "recovery" ? onVaultChanged() : refreshList();
}

/**
 * The active vault changed or vanished. The event may come after the action
 * that changed the vault already opened a note of the new one (a new vault's
 * welcome note): an open note the new listing has stays open, any other closes.
 */
export async function onVaultChanged(): Promise<void> {
  // Another vault's results name notes this one does not have.
  app.set({ searchResults: null });
  await loadVault();
  const { openId, place } = app.get();
  if (openId && !noteById(openId)) app.set({ openId: null });
  if (place.kind === "folder" && !app.get().folders.some((f) => f.id === place.id)) app.set({ place: { kind: "all" } });
}

/** Follows the core's vault events; returns the function that stops. */
export function followVaultEvents(): () => void {
  const offs = [
    listen("velkin:corpus-changed", () => void onCorpusChanged()),
    listen("velkin:vault-changed", () => void onVaultChanged()),
  ];
  return () => offs.forEach((off) => off());
}

/**
 * The open editor's say on being left: a sentence to show instead of
 * leaving (its text is not saved), or null. Installed by the editor.
 */
let leaveGuard: (() => string | null) | null = null;
export function guardLeaving(guard: (() => string | null) | null): void {
  leaveGuard = guard;
}

/**
 * Asks the open editor whether it may be left (it unmounts, and its text
 * with it): a refusal is shown, the overlay that asked closes, and the
 * answer is false.
 */
export function mayLeave(): boolean {
  const refusal = leaveGuard?.();
  if (!refusal) return true;
  app.set({ overlay: null });
  toast(refusal);
  return false;
}

/**
 * How long an open waits for the note's text before the editor is shown
 * without it. Shown at once, the editor's place was painted twice (empty,
 * then with the text): without compositing each of those frames repaints
 * the whole pane in software, which was most of an open's time.
 */
export const SHOW_WITHOUT_TEXT_MS = 120;

/**
 * Opens a note in the editor (the editor flushes the one it leaves), unless
 * the open note holds text that cannot be saved yet. Boards open in the
 * board editor; other files open in the system's application. A note is
 * shown when its text is here (or after SHOW_WITHOUT_TEXT_MS), so the
 * screen changes once; a later open, or a tool, overtakes one still waiting.
 */
export function openNote(id: string, at: AppState["openAt"] = { focus: false }): void {
  const item = noteById(id);
  if (item && item.kind === "file") {
    app.set({ overlay: null });
    void attempt(() => invoke("corpus_open_file", { id }));
    return;
  }
  if (id !== app.get().openId && !mayLeave()) return;
  markOpen("asked");
  const ticket = ++pendingOpen;
  const show = () => {
    if (ticket !== pendingOpen) return;
    pendingOpen++;
    app.set({ openId: id, openAt: at, overlay: null, renaming: false, tool: null });
  };
  // The note's text is asked for now, so the core reads it before the screen changes.
  if (item?.kind !== "board" && !id.endsWith(".excalidraw") && id !== app.get().openId) {
    const reply = invoke("corpus_read", { id });
    const ahead: ReadAhead = { id, reply, record: null };
    readAhead = ahead;
    reply.then(
      (record) => {
        ahead.record = record;
        show();
      },
      show, // the editor shows the refusal; an open overtaken by another has no one to tell
    );
    setTimeout(show, SHOW_WITHOUT_TEXT_MS);
    return;
  }
  show();
}

interface ReadAhead {
  id: string;
  reply: Promise<NoteRecord>;
  /** The reply once it is here, so the editor can show it in the same frame as the rest of the screen. */
  record: NoteRecord | null;
}
let readAhead: ReadAhead | null = null;
/** The open waiting for its note's text; a newer open or a tool changes it, and the waiting one is dropped. */
let pendingOpen = 0;

/** The read openNote started for `id`, once (a later open of the same note reads afresh), else a new read. */
export function readOpenedNote(id: string): Promise<NoteRecord> {
  const ahead = readAhead;
  readAhead = null;
  return ahead?.id === id ? ahead.reply : invoke("corpus_read", { id });
}

/** The text openNote read for `id` when it is already here (taken once, as readOpenedNote), else null. */
export function takeOpenedRecord(id: string): NoteRecord | null {
  const ahead = readAhead;
  if (ahead?.id !== id || !ahead.record) return null;
  readAhead = null;
  return ahead.record;
}

const OPEN_STEPS = ["asked", "read-asked", "read-answered", "editor-made"] as const;

/**
 * Marks a step of opening a note on the page's timeline (velkin:open-STEP),
 * read by the benchmark; each open clears the last one's, so they never pile up.
 */
export function markOpen(step: (typeof OPEN_STEPS)[number]): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  if (step === "asked") for (const s of OPEN_STEPS) performance.clearMarks(`velkin:open-${s}`);
  performance.mark(`velkin:open-${step}`);
}

/** Shows a tool panel in the editor's place, which the open editor must agree to leave. */
export function openTool(id: string): void {
  if (!mayLeave()) return;
  readAhead = null; // the editor it was for is not shown; coming back reads afresh
  pendingOpen++;
  app.set({ tool: id, overlay: null, renaming: false });
}

export function selectPlace(place: Place): void {
  app.set({ place, side: "notes" });
}
