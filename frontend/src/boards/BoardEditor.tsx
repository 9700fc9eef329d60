// A board drawn and edited with Excalidraw, in the editor's place.
//
// Saving is the notes' autosave machine over the board's text: a second
// after the drawing changes, and at once on blur, hide and quit, the board is
// written under the revision it was read at. A refused write (the board
// over the validator's limits, a read-only vault) keeps the drawing on
// screen and shows the core's sentence; a board changed outside while
// nothing is drawn here is redrawn from the file. Changed outside while
// something is drawn here, the person keeps their drawing or takes the
// other, and the version given up becomes a board of its own beside it:
// two drawings cannot be merged by hand as texts can, and neither is lost.
//
// The toolbar renames the board (a click on its name, or F2), moves it, and
// places an image of the vault on it; images pasted or dropped on the
// drawing are Excalidraw's own and go into the board's file the same way.
import "./board.css";
import { CaptureUpdateAction, convertToExcalidrawElements } from "@excalidraw/excalidraw";
import { useEffect, useRef, useState } from "react";
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import { registerSaver } from "../bridge/flush";
import { app, guardLeaving, noteById, refreshList, toast, upsertNote, useApp } from "../main/app";
import { renameBoard } from "../main/operations";
import { NameField } from "../ui/NameField";
import { BoardMenu, VaultImagePicker } from "./BoardMenu";
import { dataUrlType, fitSize, MAX_IMAGE_SIDE, placeImage, roomForImage, type ViewState } from "./images";
import { useEffectiveTheme } from "../settings/theme";
import { NoteAutosave, type AutosaveIO, type AutosaveSnapshot } from "../editor/autosave";
import { saveWhenLeft, schedule } from "../editor/noteEditing";
import { composeBoard, drawingKey, KEPT_APP_STATE, parseBoard, type SceneElement, type SceneFiles } from "./document";
import { feedScene, hideStage, keptAppState, rememberedScenes, restoredElements, setStageTheme, showStage, type Api } from "./stage";

type BinaryFile = Parameters<Api["addFiles"]>[0][number];

/** How long the drawing rests before its text is composed for the autosave (which waits a second more). */
const COMPOSE_PAUSE_MS = 250;

/** A step of opening a board, for the benchmark to read ("velkin:board-<step>"). */
const mark = (step: string) => void performance.mark(`velkin:board-${step}`);

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("This image cannot be read; it may be damaged or of a kind this window cannot show."));
    img.src = url;
  });
}

/** The image as a data URL no larger than MAX_IMAGE_SIDE on either side (vector images stay as they are). */
async function scaledImage(url: string): Promise<{ url: string; width: number; height: number }> {
  const img = await loadImage(url);
  const width = img.naturalWidth || 1;
  const height = img.naturalHeight || 1;
  const type = dataUrlType(url);
  if (Math.max(width, height) <= MAX_IMAGE_SIDE || type === "image/svg+xml") return { url, width, height };
  const size = fitSize(width, height, MAX_IMAGE_SIDE);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext("2d")?.drawImage(img, 0, 0, size.width, size.height);
  const scaled = type === "image/jpeg" ? canvas.toDataURL("image/jpeg", 0.9) : canvas.toDataURL("image/png");
  return { url: scaled, ...size };
}

let nextFile = 0;
/** A file id no other image of the board has. */
const newFileId = () => `vault-${Date.now().toString(36)}-${(nextFile++).toString(36)}-${Math.random().toString(36).slice(2, 8)}`;

/** The board's name in the toolbar; a click (or F2) edits it, which renames the board's file. */
function BoardTitle({ id, title }: { id: string; title: string }) {
  const renaming = useApp((s) => s.renaming);
  if (!renaming) {
    return (
      <h2 className="board-title">
        <button type="button" className="link truncate" title="Rename (F2)" onClick={() => app.set({ renaming: true })} data-testid="board-title">
          {title}
        </button>
      </h2>
    );
  }
  return (
    <NameField
      className="grow title-field"
      label="Board name"
      initial={title}
      testId="board-name-input"
      onDone={(name) => {
        app.set({ renaming: false });
        if (name && name.trim() !== title) void renameBoard(id, name);
      }}
    />
  );
}

const io: AutosaveIO = {
  read: async (id) => {
    const r = await invoke("corpus_read_board", { id });
    return { body: r.body ?? "", revision: r.revision };
  },
  write: async (id, body, expectedRevision) => {
    const written = await invoke("corpus_write_board", { id, body, expectedRevision });
    upsertNote(written);
    return written.revision;
  },
};

const STATUS_LABEL: Record<AutosaveSnapshot["status"], string> = {
  saved: "Saved",
  unsaved: "Unsaved",
  saving: "Saving…",
  conflict: "Changed elsewhere",
  failed: "Not saved",
};

/** A board's scene ready to be fed to Excalidraw, and the document its saves build on. */
interface OpenedBoard {
  document: Record<string, unknown>;
  elements: readonly SceneElement[];
  files: SceneFiles;
  appState: Record<string, unknown>;
}

/**
 * The board as read now and its scene: remembered from the last time it was
 * drawn, or read and restored afresh. A board whose remembered revision is
 * still the one on disk is not sent again.
 */
async function openedBoard(id: string): Promise<{ body: string; revision: string; board: OpenedBoard | { problem: string } }> {
  const known = rememberedScenes.revisionOf(id);
  const record = await invoke("corpus_read_board", known ? { id, knownRevision: known } : { id });
  mark("read");
  if (record.body === null) {
    const unchanged = rememberedScenes.recallUnchanged(id, record.revision);
    if (unchanged) return { body: unchanged.body, revision: record.revision, board: unchanged };
    // Forgotten meanwhile (another editor of the same board left it): read it whole.
    return openedBoard(id);
  }
  const remembered = rememberedScenes.recall(id, record.body);
  return { body: record.body, revision: record.revision, board: remembered ?? restoredBoard(record.body) };
}

function restoredBoard(body: string): OpenedBoard | { problem: string } {
  const board = parseBoard(body);
  if ("problem" in board) return board;
  return { document: board.document, elements: restoredElements(board.elements), files: board.files, appState: keptAppState(board.appState) };
}

export function BoardEditor({ id }: { id: string }) {
  const meta = useApp((s) => noteById(id, s));
  const theme = useEffectiveTheme();
  const [loaded, setLoaded] = useState<{ board: OpenedBoard; machine: NoteAutosave } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [snap, setSnap] = useState<AutosaveSnapshot | null>(null);
  const [menu, setMenu] = useState<null | "board" | "images">(null);
  const api = useRef<Api | null>(null);
  const canvasHost = useRef<HTMLDivElement>(null);
  const painted = useRef(false);
  // The document the next save builds on, the view settings last handed to
  // the autosave, and the drawing's key when it was last fed or saved.
  const documentRef = useRef<Record<string, unknown>>({});
  const savedAppState = useRef<Record<string, unknown>>({});
  const lastKey = useRef<string | null>(null);
  // The drawing changed and not yet handed to the autosave, and the timer that will.
  const pendingScene = useRef<{ elements: readonly SceneElement[]; appState: Record<string, unknown>; files: SceneFiles } | null>(null);
  const settleTimer = useRef<number | undefined>(undefined);
  const settle = (m: NoteAutosave) => {
    window.clearTimeout(settleTimer.current);
    const scene = pendingScene.current;
    if (!scene) return;
    pendingScene.current = null;
    const appState: Record<string, unknown> = {};
    for (const key of KEPT_APP_STATE) appState[key] = scene.appState[key];
    savedAppState.current = appState;
    m.edit(composeBoard(documentRef.current, { ...scene, elements: [...scene.elements] }));
  };

  useEffect(() => {
    let live = true;
    let machine: NoteAutosave | null = null;
    const cleanups: (() => void)[] = [];
    (async () => {
      mark("open");
      let record;
      try {
        record = await openedBoard(id);
      } catch (err) {
        if (live) setProblem(sentenceOf(err));
        return;
      }
      if (!live) return;
      const board = record.board;
      mark("parsed");
      if ("problem" in board) {
        setProblem(board.problem);
        return;
      }
      documentRef.current = board.document;
      savedAppState.current = board.appState;
      machine = new NoteAutosave(id, { body: record.body, revision: record.revision }, io, schedule);
      const m = machine;
      cleanups.push(
        m.onChange(setSnap),
        // A board changed outside (no drawing here since): redraw it from the file.
        m.onReplace((body) => {
          const next = parseBoard(body);
          if ("problem" in next || !api.current) return;
          documentRef.current = next.document;
          savedAppState.current = keptAppState(next.appState);
          lastKey.current = null;
          feedScene(api.current, { elements: restoredElements(next.elements), files: next.files, appState: savedAppState.current }, null);
        }),
        registerSaver(() => (settle(m), m.flush())),
        // A drawing not yet handed over is a local change: an outside change then conflicts rather than redraws.
        listen("velkin:corpus-changed", () => (settle(m), void m.outsideChange())),
        saveWhenLeft({ flush: () => (settle(m), m.flush()) } as NoteAutosave),
      );
      let warnedFor: string | null = null;
      guardLeaving(() => {
        const s = m.snapshot();
        if (s.status === "conflict") return "This board was changed elsewhere; keep your drawing or take the other before opening another note.";
        if (s.status === "failed" && warnedFor !== s.error) {
          warnedFor = s.error;
          return `This board is not saved (${s.error}). Open the other note again to leave it.`;
        }
        return null;
      });
      cleanups.push(() => guardLeaving(null));
      setSnap(m.snapshot());
      setLoaded({ board, machine: m });
    })();
    return () => {
      live = false;
      cleanups.forEach((c) => c());
      // Leaving the board saves what was drawn before its machine goes.
      const m = machine;
      if (m) settle(m);
      if (m) {
        void m
          .flush()
          .then(() => m.snapshot().status === "saved" && rememberedScenes.saved(id, m.text, m.revision))
          .catch(() => undefined)
          .finally(() => m.dispose());
      }
    };
  }, [id]);

  // Excalidraw, kept from board to board, comes into this editor and is fed the board.
  useEffect(() => {
    const host = canvasHost.current;
    if (!loaded || !host) return;
    const m = loaded.machine;
    let live = true;
    const onChange = (els: readonly SceneElement[], appState: Record<string, unknown>, files: SceneFiles) => {
      const key = drawingKey(els, files);
      if (lastKey.current === key) return;
      // How many elements are drawn, for the end-to-end tests and the benchmark
      // to read; set only when it changes, as a changed attribute makes the
      // engine look over the page's styles again on every frame of a drag.
      const drawn = String(els.reduce((n, e) => (e.isDeleted ? n : n + 1), 0));
      if (host.getAttribute("data-elements") !== drawn) host.setAttribute("data-elements", drawn);
      // The first report after a scene is fed is Excalidraw's own reading of it, not a change.
      if (lastKey.current === null) {
        lastKey.current = key;
        if (!painted.current) {
          mark("first-change");
          painted.current = true;
          // The frame after the first report has the board on screen.
          requestAnimationFrame(() => requestAnimationFrame(() => mark("painted")));
        }
        return;
      }
      lastKey.current = key;
      // Composing the board's text costs a pass over the whole drawing: while
      // the drawing keeps changing (a drag) it waits for a pause, and anything
      // that saves composes the last drawing first.
      pendingScene.current = { elements: els, appState, files };
      window.clearTimeout(settleTimer.current);
      settleTimer.current = window.setTimeout(() => settle(m), COMPOSE_PAUSE_MS);
    };
    void showStage(host, theme).then((a) => {
      if (!live) return;
      mark("api");
      api.current = a;
      lastKey.current = null;
      feedScene(a, loaded.board, onChange);
    });
    return () => {
      live = false;
      const a = api.current;
      api.current = null;
      if (a) {
        // What is drawn is remembered as the drawing of the text it was last saved as.
        settle(m);
        rememberedScenes.remember(id, {
          body: m.text,
          revision: m.snapshot().status === "saved" ? m.revision : null,
          document: documentRef.current,
          elements: a.getSceneElements() as unknown as readonly SceneElement[],
          files: a.getFiles() as unknown as SceneFiles,
          appState: savedAppState.current,
        });
      }
      hideStage(host, onChange, a);
    };
  }, [loaded]);

  useEffect(() => setStageTheme(theme), [theme]);

  /** Places an image of the vault in the middle of what is in sight. */
  const placeVaultImage = async (rel: string) => {
    const a = api.current;
    if (!a) return;
    try {
      const read = await invoke("corpus_image_data_url", { rootId: "default", rel });
      const image = await scaledImage(read);
      const elements = a.getSceneElements() as unknown as SceneElement[];
      const files = a.getFiles() as unknown as SceneFiles;
      const now = composeBoard(documentRef.current, { elements: [...elements], appState: {}, files });
      const shown = new Set(elements.map((e) => e.fileId));
      const refusal = roomForImage(now.length, Object.keys(files).filter((f) => shown.has(f)).length, image.url.length);
      if (refusal) {
        toast(refusal);
        return;
      }
      const fileId = newFileId();
      a.addFiles([{ id: fileId, mimeType: dataUrlType(image.url), dataURL: image.url, created: Date.now() } as unknown as BinaryFile]);
      const place = placeImage(a.getAppState() as unknown as ViewState, image);
      const [element] = convertToExcalidrawElements([{ type: "image", fileId: fileId as BinaryFile["id"], ...place }]);
      a.updateScene({ elements: [...a.getSceneElementsIncludingDeleted(), element!], captureUpdate: CaptureUpdateAction.IMMEDIATELY });
    } catch (err) {
      toast(sentenceOf(err));
    }
  };

  /**
   * Ends a conflict with the drawing here (`keepMine`) or the other, once
   * the version given up is a board of its own in the same folder. When
   * that copy cannot be made, the conflict stays as it is.
   */
  const settleConflict = async (keepMine: boolean) => {
    if (!loaded || !meta) return;
    const m = loaded.machine;
    settle(m);
    const conflict = m.snapshot().conflict;
    if (!conflict) return;
    const kept = keepMine ? "other version" : "my drawing";
    try {
      const copy = await invoke("corpus_create_board", { folderId: meta.folderId, name: `${meta.title} (${kept})`, body: keepMine ? conflict.theirs : conflict.mine });
      await refreshList();
      toast(`The ${keepMine ? "other version" : "drawing you had here"} is kept as the board “${copy.title}”.`, "info");
    } catch (err) {
      toast(sentenceOf(err));
      return;
    }
    if (keepMine) await m.keep().catch(() => undefined);
    else m.takeTheirs();
  };

  const title = meta?.title ?? "Board";
  return (
    <section className="board-editor" aria-label={`Board ${title}`} data-testid="board-editor">
      <div className="editor-toolbar board-toolbar">
        <BoardTitle id={id} title={title} />
        {snap && (
          <span className={`save-status status-${snap.status}`} role="status" data-testid="board-save-status">
            {STATUS_LABEL[snap.status]}
          </span>
        )}
        <div className="menu-anchor">
          <button type="button" aria-haspopup="dialog" aria-expanded={menu === "images"} disabled={!loaded} onClick={() => setMenu(menu === "images" ? null : "images")} data-testid="board-insert-image">
            Insert image
          </button>
          {menu === "images" && <VaultImagePicker onPick={(rel) => void placeVaultImage(rel)} onDone={() => setMenu(null)} />}
        </div>
        <div className="menu-anchor">
          <button type="button" aria-haspopup="menu" aria-expanded={menu === "board"} onClick={() => setMenu(menu === "board" ? null : "board")} data-testid="board-more">
            More
          </button>
          {menu === "board" && <BoardMenu id={id} onDone={() => setMenu(null)} />}
        </div>
      </div>
      {snap?.error && (
        <p className="board-alert" role="alert" data-testid="board-save-error">
          {snap.error}
        </p>
      )}
      {snap?.conflict && loaded && (
        <div className="board-alert" role="alert" data-testid="board-conflict">
          This board was changed somewhere else while you were drawing; the version you do not keep becomes a board of its own.{" "}
          <button type="button" onClick={() => void settleConflict(true)}>
            Keep my drawing
          </button>{" "}
          <button type="button" onClick={() => void settleConflict(false)}>
            Take the other
          </button>
        </div>
      )}
      {problem && (
        <p className="board-alert" role="alert">
          {problem}
        </p>
      )}
      {loaded && <div className="board-canvas" data-testid="board-canvas" ref={canvasHost} />}
    </section>
  );
}
