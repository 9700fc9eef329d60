// The one Excalidraw of the window, kept from the first board opened on.
//
// Mounting Excalidraw costs more than the drawing: it restores the scene,
// builds its whole interface, and forgets every shape it has prepared when
// it goes (a board of thousands of elements takes a second or more to draw
// again from nothing). So it is mounted once, in a root of its own, and its
// element moves into whichever board editor is open; a board opened is fed
// in as a new scene. The scenes of the last boards left are remembered:
// opening one again while its file is unchanged feeds the very elements
// already drawn, whose shapes Excalidraw still holds.
//
// While no board is open the element is out of the page: Excalidraw then
// takes no keys, copy or paste (it only does for what has focus inside it).
import { CaptureUpdateAction, Excalidraw, FONT_FAMILY, restoreAppState, restoreElements } from "@excalidraw/excalidraw";
import { createRoot, type Root } from "react-dom/client";
import { KEPT_APP_STATE, sceneFonts, SceneMemory, type SceneElement, type SceneFiles } from "./document";

declare global {
  interface Window {
    /** Set by the benchmark: the time the board editor spends on Excalidraw's change reports is added up here. */
    velkinBoardProfile?: { reports: number; ms: number; maxMs: number };
  }
}

type ExcalidrawProps = Parameters<typeof Excalidraw>[0];
export type Api = Parameters<NonNullable<ExcalidrawProps["excalidrawAPI"]>>[0];
type ChangeListener = (elements: readonly SceneElement[], appState: Record<string, unknown>, files: SceneFiles) => void;
type Theme = "light" | "dark";
type SceneUpdate = Parameters<Api["updateScene"]>[0];

const UI_OPTIONS: ExcalidrawProps["UIOptions"] = { canvasActions: { loadScene: false, saveToActiveFile: false, export: false, saveAsImage: true } };

/** How many boards left are remembered for a quick reopening. */
const REMEMBERED_BOARDS = 3;

interface Stage {
  element: HTMLDivElement;
  root: Root;
  /** Resolves once Excalidraw has set up its first (empty) scene and takes new ones. */
  ready: Promise<Api>;
}

let stage: Stage | null = null;
let theme: Theme = "light";
let listener: ChangeListener | null = null;
export const rememberedScenes = new SceneMemory<SceneElement>(REMEMBERED_BOARDS);

function render(s: Stage, resolveApi: ((api: Api) => void) | null): void {
  let api: Api | null = null;
  s.root.render(
    <Excalidraw
      theme={theme}
      excalidrawAPI={(a) => (api = a)}
      onChange={(elements, appState, files) => {
        // Excalidraw reports nothing until its first scene is set up.
        if (resolveApi && api) {
          resolveApi(api);
          resolveApi = null;
        }
        // Excalidraw holding a box of no size while it is in the page: see remeasured().
        if ((appState.width === 0 || appState.height === 0) && stage) void remeasured(stage);
        const profile = window.velkinBoardProfile;
        const start = profile ? performance.now() : 0;
        listener?.(elements as unknown as readonly SceneElement[], appState as unknown as Record<string, unknown>, files as unknown as SceneFiles);
        if (profile) {
          const ms = performance.now() - start;
          profile.reports++;
          profile.ms += ms;
          profile.maxMs = Math.max(profile.maxMs, ms);
        }
      }}
      UIOptions={UI_OPTIONS}
    />,
  );
}

function ensureStage(): Stage {
  if (stage) return stage;
  const element = document.createElement("div");
  element.className = "board-stage";
  let resolve!: (api: Api) => void;
  const ready = new Promise<Api>((r) => (resolve = r));
  stage = { element, root: createRoot(element), ready };
  render(stage, resolve);
  return stage;
}

/** Puts Excalidraw in `parent` with the given theme; resolves with its API once it takes scenes. */
export async function showStage(parent: HTMLElement, nextTheme: Theme): Promise<Api> {
  const s = ensureStage();
  if (s.element.parentElement !== parent) parent.appendChild(s.element);
  setStageTheme(nextTheme);
  const api = await s.ready;
  // Moved: where the canvas lies on the page is measured again.
  api.refresh();
  void remeasured(s);
  return api;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

let remeasuring = false;

/**
 * Excalidraw sizes its canvases to its box when its resize observer reports
 * the box changed, and its refresh() measures only where the box lies. Moved
 * from one editor into another (a board renamed while open), it can be left
 * holding a box of no size while its new box is the size the observer saw
 * last, which the observer then never reports: the board is drawn on
 * canvases of no size until the window is resized. So a frame after a move,
 * and whenever Excalidraw reports a box of no size, canvases that do not
 * fill the box have the box changed by a pixel and back, which the observer
 * reports both times.
 */
async function remeasured(s: Stage): Promise<void> {
  if (remeasuring) return;
  remeasuring = true;
  try {
    await nudged(s);
  } finally {
    remeasuring = false;
  }
}

async function nudged(s: Stage): Promise<void> {
  await nextFrame();
  const canvas = s.element.querySelector<HTMLCanvasElement>("canvas.interactive");
  const box = s.element.getBoundingClientRect();
  if (!canvas || !s.element.isConnected || box.width === 0 || box.height === 0) return;
  const drawn = canvas.getBoundingClientRect();
  if (Math.abs(drawn.width - box.width) < 1 && Math.abs(drawn.height - box.height) < 1) return;
  s.element.style.bottom = "1px";
  await nextFrame();
  s.element.style.bottom = "";
}

/**
 * Takes Excalidraw out of `parent` (when it is there) and stops its reports
 * to `onChange`. The scene is emptied, so that coming back into the page
 * does not draw the board left before the next one is fed.
 */
export function hideStage(parent: HTMLElement | null, onChange: ChangeListener, api: Api | null): void {
  if (listener === onChange) listener = null;
  if (!stage || !parent || stage.element.parentElement !== parent) return;
  api?.resetScene();
  parent.removeChild(stage.element);
}

export function setStageTheme(next: Theme): void {
  if (next === theme || !stage) {
    theme = next;
    return;
  }
  theme = next;
  render(stage, null);
}

/** Elements read from a file, with what Excalidraw fills in for what a writer left out. */
export function restoredElements(elements: readonly SceneElement[]): SceneElement[] {
  return restoreElements(elements as unknown as Parameters<typeof restoreElements>[0], null, { repairBindings: true, refreshDimensions: false }) as unknown as SceneElement[];
}

/** The view settings of a board's file that a scene keeps, as Excalidraw reads them (a value it cannot take gives way to its default). */
export function keptAppState(appState: Record<string, unknown>): Record<string, unknown> {
  const read = restoreAppState(appState as Parameters<typeof restoreAppState>[0], null) as unknown as Record<string, unknown>;
  const kept: Record<string, unknown> = {};
  for (const key of KEPT_APP_STATE) kept[key] = read[key];
  return kept;
}

/**
 * Replaces what Excalidraw shows with a board's scene (elements as
 * Excalidraw keeps them: restored, or remembered from before). A board
 * opened (`opened` is where its changes are reported from now on) starts
 * afresh: no undo history, no selection, the view at the origin, not
 * recorded as a change. A board redrawn after a change made elsewhere keeps
 * the view. The first change report after this is Excalidraw's reading of
 * the scene: nothing is reported to the board between showing and feeding.
 */
export function feedScene(
  api: Api,
  scene: { elements: readonly SceneElement[]; files: SceneFiles; appState: Record<string, unknown> },
  opened: ChangeListener | null,
): void {
  if (opened) {
    listener = opened;
    api.resetScene();
  }
  const files = Object.values(scene.files);
  if (files.length) api.addFiles(files as unknown as Parameters<Api["addFiles"]>[0]);
  api.updateScene({
    elements: scene.elements as unknown as SceneUpdate["elements"],
    ...(opened ? { appState: { ...scene.appState, theme } as unknown as SceneUpdate["appState"], captureUpdate: CaptureUpdateAction.NEVER } : {}),
  });
  // Excalidraw loads the fonts of the scene it mounts with, not of one fed
  // later; once these load it draws the texts again in them.
  for (const { font, text } of sceneFonts(scene.elements, FONT_FAMILY)) {
    if (!document.fonts.check(font, text)) void document.fonts.load(font, text).catch(() => undefined);
  }
}
