// A board drawn and edited with Excalidraw, in the editor's place.
//
// Saving is the notes' autosave machine over the board's text: a second
// after the drawing changes, and at once on blur, hide and quit, the board is
// written under the revision it was read at. A refused write (the board
// over the validator's limits, a read-only vault) keeps the drawing on
// screen and shows the core's sentence; a board changed outside while
// nothing is drawn here is redrawn from the file.
import "./board.css";
import { Excalidraw } from "@excalidraw/excalidraw";
import { useEffect, useRef, useState } from "react";
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import { registerSaver } from "../bridge/flush";
import { guardLeaving, noteById, upsertNote, useApp } from "../main/app";
import { useEffectiveTheme } from "../settings/theme";
import { NoteAutosave, type AutosaveIO, type AutosaveSnapshot } from "../editor/autosave";
import { saveWhenLeft, schedule } from "../editor/noteEditing";
import { composeBoard, drawingKey, parseBoard, type ParsedBoard, type SceneElement, type SceneFiles } from "./document";

type ExcalidrawProps = Parameters<typeof Excalidraw>[0];
type InitialData = Exclude<ExcalidrawProps["initialData"], undefined | null | (() => unknown) | Promise<unknown>>;
type Api = Parameters<NonNullable<ExcalidrawProps["excalidrawAPI"]>>[0];

const io: AutosaveIO = {
  read: async (id) => {
    const r = await invoke("corpus_read_board", { id });
    return { body: r.body, revision: r.revision };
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

export function BoardEditor({ id }: { id: string }) {
  const meta = useApp((s) => noteById(id, s));
  const theme = useEffectiveTheme();
  const [loaded, setLoaded] = useState<{ board: ParsedBoard; machine: NoteAutosave } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [snap, setSnap] = useState<AutosaveSnapshot | null>(null);
  const api = useRef<Api | null>(null);
  // The document the next save builds on, and the drawing's key when it was last fed or saved.
  const documentRef = useRef<Record<string, unknown>>({});
  const lastKey = useRef<string | null>(null);

  useEffect(() => {
    let live = true;
    let machine: NoteAutosave | null = null;
    const cleanups: (() => void)[] = [];
    (async () => {
      let record;
      try {
        record = await invoke("corpus_read_board", { id });
      } catch (err) {
        if (live) setProblem(sentenceOf(err));
        return;
      }
      if (!live) return;
      const board = parseBoard(record.body);
      if ("problem" in board) {
        setProblem(board.problem);
        return;
      }
      documentRef.current = board.document;
      machine = new NoteAutosave(id, { body: record.body, revision: record.revision }, io, schedule);
      const m = machine;
      cleanups.push(
        m.onChange(setSnap),
        // A board changed outside (no drawing here since): redraw it from the file.
        m.onReplace((body) => {
          const next = parseBoard(body);
          if ("problem" in next || !api.current) return;
          documentRef.current = next.document;
          lastKey.current = null;
          const files = Object.values(next.files);
          if (files.length) api.current.addFiles(files as unknown as Parameters<Api["addFiles"]>[0]);
          api.current.updateScene({ elements: next.elements as unknown as Parameters<Api["updateScene"]>[0]["elements"] });
        }),
        registerSaver(() => m.flush()),
        listen("velkin:corpus-changed", () => void m.outsideChange()),
        saveWhenLeft(m),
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
      if (m) void m.flush().catch(() => undefined).finally(() => m.dispose());
    };
  }, [id]);

  const onChange: ExcalidrawProps["onChange"] = (elements, appState, files) => {
    const m = loaded?.machine;
    if (!m) return;
    const els = elements as unknown as readonly SceneElement[];
    const key = drawingKey(els, files as unknown as SceneFiles);
    // The first report after a scene is fed is Excalidraw's own reading of it, not a change.
    if (lastKey.current === null || lastKey.current === key) {
      lastKey.current = key;
      return;
    }
    lastKey.current = key;
    m.edit(
      composeBoard(documentRef.current, {
        elements: [...els],
        appState: appState as unknown as Record<string, unknown>,
        files: files as unknown as SceneFiles,
      }),
    );
  };

  const title = meta?.title ?? "Board";
  return (
    <section className="board-editor" aria-label={`Board ${title}`} data-testid="board-editor">
      <div className="editor-toolbar board-toolbar">
        <h2 className="board-title">{title}</h2>
        {snap && (
          <span className={`save-status status-${snap.status}`} role="status" data-testid="board-save-status">
            {STATUS_LABEL[snap.status]}
          </span>
        )}
      </div>
      {snap?.error && (
        <p className="board-alert" role="alert" data-testid="board-save-error">
          {snap.error}
        </p>
      )}
      {snap?.conflict && loaded && (
        <div className="board-alert" role="alert" data-testid="board-conflict">
          This board was changed somewhere else while you were drawing.{" "}
          <button type="button" onClick={() => void loaded.machine.keep().catch(() => undefined)}>
            Keep my drawing
          </button>{" "}
          <button type="button" onClick={() => loaded.machine.takeTheirs()}>
            Take the other
          </button>
        </div>
      )}
      {problem && (
        <p className="board-alert" role="alert">
          {problem}
        </p>
      )}
      {loaded && (
        <div className="board-canvas" data-testid="board-canvas">
          <Excalidraw
            initialData={{ ...loaded.board, appState: { ...loaded.board.appState, theme } } as unknown as InitialData}
            theme={theme}
            excalidrawAPI={(a) => (api.current = a)}
            onChange={onChange}
            UIOptions={{ canvasActions: { loadScene: false, saveToActiveFile: false, export: false, saveAsImage: true } }}
          />
        </div>
      )}
    </section>
  );
}
