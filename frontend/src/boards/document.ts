// A board file's text and the scene Excalidraw draws, both ways, with no
// Excalidraw in it (so it is tested on its own).
//
// The file is an Excalidraw document ("type": "excalidraw") that may carry
// more than Excalidraw knows — the application's "velkinMeta", keys another
// writer added — and a save keeps all of it, replacing only the drawing:
// the elements, the files the drawing still shows, and the few view settings
// worth keeping (background, grid). Deleted elements and the images no
// element shows any more are left out, so a file does not grow with undo
// history.

/** The parts of an element this module reads; Excalidraw's carry many more. */
export interface SceneElement {
  id: string;
  type: string;
  version: number;
  versionNonce?: number;
  isDeleted?: boolean;
  fileId?: string | null;
  [key: string]: unknown;
}

export type SceneFiles = Record<string, { id?: string; [key: string]: unknown }>;

export interface BoardScene {
  elements: SceneElement[];
  appState: Record<string, unknown>;
  files: SceneFiles;
}

export interface ParsedBoard extends BoardScene {
  /** The whole document as read, every key kept for the next save. */
  document: Record<string, unknown>;
}

/** The view settings a board keeps in its file; the rest of Excalidraw's state is the window's. */
export const KEPT_APP_STATE = ["viewBackgroundColor", "gridSize", "gridStep", "gridModeEnabled"] as const;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Reads a board's text; answers the sentence that says why it cannot be drawn. */
export function parseBoard(text: string): ParsedBoard | { problem: string } {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return { problem: "This board's file is not valid JSON; it was left as it is." };
  }
  if (!isObject(doc)) return { problem: "This board's file does not hold an Excalidraw document; it was left as it is." };
  const elements = Array.isArray(doc.elements) ? doc.elements.filter(isObject) : [];
  return {
    document: doc,
    elements: elements as SceneElement[],
    appState: isObject(doc.appState) ? doc.appState : {},
    files: isObject(doc.files) ? (doc.files as SceneFiles) : {},
  };
}

/** The board's text with the scene drawn now in place of the one read. */
export function composeBoard(document: Record<string, unknown>, scene: BoardScene): string {
  const elements = scene.elements.filter((e) => !e.isDeleted);
  const shown = new Set(elements.map((e) => e.fileId).filter((id): id is string => typeof id === "string"));
  const files: SceneFiles = {};
  for (const [id, file] of Object.entries(scene.files)) if (shown.has(id)) files[id] = file;
  const appState: Record<string, unknown> = {};
  for (const key of KEPT_APP_STATE) if (scene.appState[key] !== undefined) appState[key] = scene.appState[key];
  return JSON.stringify({
    ...document,
    type: "excalidraw",
    version: typeof document.version === "number" ? document.version : 2,
    source: typeof document.source === "string" ? document.source : "velkin",
    elements,
    appState,
    files,
  });
}

/**
 * A fingerprint of what a save would change: every element's id, version
 * and deletion, in order, and the files it shows. Excalidraw reports every
 * pointer move and selection as a change; only a change of this key is a
 * change of the drawing. A hash, not a list: it is worked out on every
 * report, dozens a second while dragging on a board of thousands of elements.
 */
export function drawingKey(elements: readonly SceneElement[], files: SceneFiles): string {
  // Two independent 32-bit FNV-1a hashes, so a collision needs both to meet.
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  const mix = (n: number) => {
    h1 = Math.imul(h1 ^ n, 0x01000193);
    h2 = Math.imul(h2 ^ n, 0x5bd1e995) ^ (h2 >>> 15);
  };
  let shown = 0;
  for (const e of elements) {
    for (let i = 0; i < e.id.length; i++) mix(e.id.charCodeAt(i));
    mix(0x2f);
    mix(e.version | 0);
    mix((e.versionNonce ?? 0) | 0);
    mix(e.isDeleted ? 1 : 2);
    if (!e.isDeleted && typeof e.fileId === "string" && e.fileId in files) shown++;
  }
  return `${elements.length}:${(h1 >>> 0).toString(36)}:${(h2 >>> 0).toString(36)}|${shown}`;
}

/**
 * What `document.fonts.load` needs so that the texts of these elements draw
 * in their own fonts: one CSS font per family the texts use (named through
 * `families`, Excalidraw's name → number table), with the characters they
 * use, as a font's faces are split by the characters they cover.
 */
export function sceneFonts(elements: readonly SceneElement[], families: Readonly<Record<string, number>>): { font: string; text: string }[] {
  const names = new Map(Object.entries(families).map(([name, n]) => [n, name] as const));
  const chars = new Map<string, Set<string>>();
  for (const e of elements) {
    if (e.isDeleted || e.type !== "text") continue;
    const name = names.get(e.fontFamily as number);
    if (!name) continue;
    let set = chars.get(name);
    if (!set) chars.set(name, (set = new Set()));
    const text = typeof e.originalText === "string" ? e.originalText : typeof e.text === "string" ? e.text : "";
    for (const c of text) set.add(c);
  }
  return [...chars].map(([name, set]) => ({ font: `16px ${JSON.stringify(name)}`, text: [...set].join("") || " " }));
}

/** A scene drawn before, kept so that opening the same board again draws what is already prepared. */
export interface RememberedScene<E> {
  /** The board's text this scene is the drawing of, and that text's revision once it is known to be on disk. */
  body: string;
  revision: string | null;
  /** The document the next save builds on. */
  document: Record<string, unknown>;
  elements: readonly E[];
  files: SceneFiles;
  appState: Record<string, unknown>;
}

/**
 * The scenes of the last few boards left, by board id. A scene is handed
 * back only while the board's text is still the one it was the drawing of:
 * a board changed since (elsewhere, or by a save of the drawing that was
 * refused) is read afresh.
 */
export class SceneMemory<E> {
  private readonly scenes = new Map<string, RememberedScene<E>>();
  constructor(private readonly capacity: number) {}

  remember(id: string, scene: RememberedScene<E>): void {
    this.scenes.delete(id);
    this.scenes.set(id, scene);
    for (const oldest of this.scenes.keys()) {
      if (this.scenes.size <= this.capacity) break;
      this.scenes.delete(oldest);
    }
  }

  /** The revision of board `id` whose scene is remembered, when it is known to be on disk. */
  revisionOf(id: string): string | null {
    return this.scenes.get(id)?.revision ?? null;
  }

  /** Board `id`'s text `body` is now on disk as `revision`: a scene remembered as its drawing learns it. */
  saved(id: string, body: string, revision: string): void {
    const scene = this.scenes.get(id);
    if (scene && scene.body === body) scene.revision = revision;
  }

  /** The scene of board `id` when its text now is `body`; anything else remembered for it is dropped. */
  recall(id: string, body: string): RememberedScene<E> | null {
    const scene = this.scenes.get(id);
    if (!scene) return null;
    this.scenes.delete(id);
    return scene.body === body ? scene : null;
  }

  /** The scene of board `id` as of `revision`, which the core says is still the board's. */
  recallUnchanged(id: string, revision: string): RememberedScene<E> | null {
    const scene = this.scenes.get(id);
    if (!scene) return null;
    this.scenes.delete(id);
    return scene.revision === revision ? scene : null;
  }
}
