// What the note list shows: which notes belong to the selected place of the
// sidebar, in which order, and how many notes each folder and lane holds.
// Pure functions over the listing the core sends, so the rules can be tested
// without a window.
import type { FolderMeta, ListedNote } from "../bridge/commands";

export type SortOrder = "modified" | "title";

/** The place of the sidebar whose notes the list shows. */
export type Place =
  | { kind: "all" }
  | { kind: "folder"; id: string }
  | { kind: "lane"; lane: LaneId }
  | { kind: "view"; name: string; refs: string[] }
  | { kind: "main"; refs: string[] }
  | { kind: "boards" };

export type LaneId = "inbox" | "secure" | "vault" | "storage" | "board" | "archive" | "trash";

interface LaneDef {
  id: LaneId;
  label: string;
  /** Folder ids the listing uses for this lane (plain folder and vault forms). */
  folders: string[];
}

/** The fixed folders of a vault, in the order the sidebar lists them. */
export const LANES: readonly LaneDef[] = [
  { id: "inbox", label: "Inbox", folders: ["Inbox", "wiki/_inbox"] },
  { id: "secure", label: "Secure notes", folders: ["Secure notes", "wiki/_secure"] },
  { id: "vault", label: "Vault", folders: ["Vault"] },
  { id: "storage", label: "Storage", folders: ["Storage", "storage"] },
  { id: "board", label: "Board", folders: ["Board"] },
  { id: "archive", label: "Archive", folders: ["Archive", "archive"] },
  { id: "trash", label: "Trash", folders: ["Trash", "trash"] },
];

function within(folderId: string, folder: string): boolean {
  return folderId === folder || folderId.startsWith(folder + "/");
}

// A vault has few folders and many notes: each folder's lane is worked out once.
const laneByFolder = new Map<string, LaneId | null>();

/** The lane a folder id lies in, or null for an ordinary folder. */
export function laneOf(folderId: string): LaneId | null {
  let lane = laneByFolder.get(folderId);
  if (lane === undefined) {
    lane = LANES.find((l) => l.folders.some((f) => within(folderId, f)))?.id ?? null;
    laneByFolder.set(folderId, lane);
  }
  return lane;
}

export function laneLabel(lane: LaneId): string {
  return LANES.find((l) => l.id === lane)?.label ?? lane;
}

/** The folder id a lane has in this vault's listing (the first form present), for moves into it. */
export function laneFolderId(lane: LaneId, folders: readonly FolderMeta[]): string {
  const def = LANES.find((l) => l.id === lane)!;
  const ids = new Set(folders.map((f) => f.id));
  return def.folders.find((f) => ids.has(f)) ?? def.folders[0]!;
}

/** Notes in the Trash or Archive lanes are out of the everyday list. */
export function isRetired(note: Pick<ListedNote, "folderId">): boolean {
  const lane = laneOf(note.folderId);
  return lane === "trash" || lane === "archive";
}

export function isSecure(note: Pick<ListedNote, "folderId">): boolean {
  return laneOf(note.folderId) === "secure";
}

/**
 * The notes of one place, unsorted. Main and views name notes by id or by
 * vault path; `refIds` holds the note id of each reference that is not an
 * id itself, as the core resolved it.
 */
export function notesIn<T extends ListedNote>(
  notes: readonly T[],
  place: Place,
  refIds: ReadonlyMap<string, string> = new Map(),
): T[] {
  switch (place.kind) {
    case "all":
      return notes.filter((n) => n.kind === "note" && !isRetired(n));
    case "folder":
      return notes.filter((n) => n.kind !== "file" && within(n.folderId, place.id));
    case "lane": {
      const def = LANES.find((l) => l.id === place.lane)!;
      return notes.filter((n) => def.folders.some((f) => within(n.folderId, f)));
    }
    case "boards":
      return notes.filter((n) => n.kind === "board" && !isRetired(n));
    case "view":
    case "main": {
      const ids = new Set(place.refs.map((r) => refIds.get(r) ?? r));
      return notes.filter((n) => ids.has(n.id));
    }
  }
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

function compareNotes(a: ListedNote, b: ListedNote, order: SortOrder): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  if (order === "title") {
    const byTitle = collator.compare(a.title, b.title);
    if (byTitle !== 0) return byTitle;
  } else if (a.updatedAt !== b.updatedAt) {
    return b.updatedAt - a.updatedAt;
  }
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Pinned first; then newest change first, or by title; ties by id so the order is stable. */
export function sortNotes<T extends ListedNote>(notes: readonly T[], order: SortOrder): T[] {
  return [...notes].sort((a, b) => compareNotes(a, b, order));
}

/**
 * A list in sortNotes' order with `note` put in its place (replacing the
 * record of the same id): what every save does to the listing, so it costs
 * a search rather than sorting tens of thousands of notes again.
 */
export function placeNote<T extends ListedNote>(sorted: readonly T[], note: T, order: SortOrder): T[] {
  const out = sorted.filter((n) => n.id !== note.id);
  let lo = 0;
  let hi = out.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (compareNotes(out[mid]!, note, order) < 0) lo = mid + 1;
    else hi = mid;
  }
  out.splice(lo, 0, note);
  return out;
}

export interface FolderNode {
  folder: FolderMeta;
  children: FolderNode[];
  /** Notes directly in this folder and below it. */
  count: number;
}

/** The ordinary (non-lane) folders as a tree with note counts. */
export function folderTree(folders: readonly FolderMeta[], notes: readonly ListedNote[]): FolderNode[] {
  const direct = new Map<string, number>();
  for (const n of notes) {
    if (n.kind === "file") continue;
    direct.set(n.folderId, (direct.get(n.folderId) ?? 0) + 1);
  }
  const nodes = new Map<string, FolderNode>();
  for (const f of folders) {
    if (laneOf(f.id) !== null) continue;
    nodes.set(f.id, { folder: f, children: [], count: 0 });
  }
  const roots: FolderNode[] = [];
  for (const node of nodes.values()) {
    const parent = node.folder.parentId ? nodes.get(node.folder.parentId) : undefined;
    (parent ? parent.children : roots).push(node);
  }
  const total = (node: FolderNode): number => {
    node.children.sort((a, b) => collator.compare(a.folder.name, b.folder.name));
    node.count = (direct.get(node.folder.id) ?? 0) + node.children.reduce((sum, c) => sum + total(c), 0);
    return node.count;
  };
  roots.sort((a, b) => collator.compare(a.folder.name, b.folder.name));
  for (const r of roots) total(r);
  return roots;
}

export interface SidebarCounts {
  /** Notes and boards per lane. */
  lanes: Map<LaneId, number>;
  /** What All notes shows. */
  all: number;
  /** Boards anywhere, retired ones included. */
  boards: number;
}

/** The sidebar's counts, in one pass over the listing. */
export function sidebarCounts(notes: readonly ListedNote[]): SidebarCounts {
  const lanes = new Map<LaneId, number>();
  let all = 0;
  let boards = 0;
  for (const n of notes) {
    if (n.kind === "file") continue;
    const lane = laneOf(n.folderId);
    if (lane) lanes.set(lane, (lanes.get(lane) ?? 0) + 1);
    if (n.kind === "board") boards++;
    else if (lane !== "trash" && lane !== "archive") all++;
  }
  return { lanes, all, boards };
}

/** The folder a new note goes into when created from this place ("" is the vault's own choice). */
export function folderForNewNote(place: Place, folders: readonly FolderMeta[]): string {
  if (place.kind === "folder") return place.id;
  if (place.kind === "lane" && place.lane !== "trash" && place.lane !== "archive") {
    return laneFolderId(place.lane, folders);
  }
  return "";
}
