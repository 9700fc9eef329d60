// The quick-note panel: a small always-on-top editor of one note (see
// quickNote.ts for which). It is the main screen's editor without the
// screen around it: the same CodeMirror Markdown, the same autosave and the
// same conflict view. Edits are written about a second after typing stops
// and at once when the panel hides, loses focus or the application quits;
// a change made elsewhere is taken over when the panel is shown again.
// Esc saves and puts the panel away.
import "../styles/app.css";
import "./quick.css";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, placeholder } from "@codemirror/view";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { invoke, invokeUntyped, listen, sentenceOf } from "../bridge/bridge";
import type { NoteRecord } from "../bridge/commands";
import { registerSaver } from "../bridge/flush";
import { intakeFolder } from "../capture/capture";
import { NoteAutosave } from "../editor/autosave";
import { ConflictView } from "../editor/ConflictView";
import { imageResolver } from "../editor/images";
import { markdownEditing } from "../editor/markdown";
import { autosaveIO, basicEditing, feedAutosave, replaceText, saveWhenLeft, schedule, statusText } from "../editor/noteEditing";
import { useTheme } from "../settings/theme";
import { resolveQuickNote, type QuickNoteIO } from "./quickNote";

const noteIO: QuickNoteIO = {
  readViewState: () => invoke("corpus_settings_read", { file: "viewstate" }),
  writeViewState: async (contents) => {
    await invoke("corpus_settings_write", { file: "viewstate", contents });
  },
  read: (id) => invoke("corpus_read", { id }),
  list: async () => (await invoke("corpus_list")).notes,
  folder: async () => intakeFolder(await invoke("corpus_list_config").catch(() => null)),
  create: (folderId, body) => invoke("corpus_create", { folderId, body }),
};

let resolving: Promise<NoteRecord> | null = null;

const io = autosaveIO();

function titleOf(body: string): string {
  const first = body.split("\n").find((l) => l.trim() !== "") ?? "";
  return first.replace(/^#+\s*/, "").trim() || "Quick note";
}

/** The editor of one note record; the machine is handed up so the panel can save before hiding. */
function QuickEditor({ record, onMachine }: { record: NoteRecord; onMachine: (m: NoteAutosave | null) => void }) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const [machine, setMachine] = useState<NoteAutosave | null>(null);

  useEffect(() => {
    if (!host.current) return;
    const m = new NoteAutosave(record.id, { body: record.body, revision: record.revision }, io, schedule);
    const view = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: record.body,
        extensions: [
          ...basicEditing(),
          markdownEditing({
            titles: () => [],
            follow: () => undefined,
            // Links are read from the note's folder, as in the main window's editor.
            resolveImage: imageResolver(record.id),
          }),
          placeholder("Jot it down. It is saved as you type."),
          EditorView.contentAttributes.of({ "aria-label": "Quick note text", "data-testid": "quick-editor" }),
          ...feedAutosave(() => m),
        ],
      }),
    });
    viewRef.current = view;
    view.dispatch({ selection: EditorSelection.cursor(record.body.length) });
    view.focus();
    const offs = [
      saveWhenLeft(m),
      m.onReplace((body) => replaceText(view, body)),
      registerSaver(() => m.flush()),
      // Only the main and chat windows hear about changes on disk: look again whenever the panel comes back.
      listen("velkin:quick-show", () => {
        void m.outsideChange();
        view.focus();
      }),
    ];
    const onFocus = () => void m.outsideChange();
    window.addEventListener("focus", onFocus);
    setMachine(m);
    onMachine(m);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("focus", onFocus);
      onMachine(null);
      view.destroy();
      viewRef.current = null;
      void m.flush().catch(() => undefined).finally(() => m.dispose());
    };
  }, [record]);

  const snap = useSyncExternalStore(
    (fn) => machine?.onChange(fn) ?? (() => undefined),
    () => (machine ? machine.snapshot() : null),
    () => null,
  );
  const conflict = snap?.conflict ?? null;

  return (
    <div className="quick-editor">
      <span className={`save-status quick-status status-${snap?.status ?? "saved"}`} role="status" data-testid="save-status" data-status={snap?.status ?? "saved"}>
        {statusText(snap)}
      </span>
      {conflict && machine && (
        <ConflictView
          key={conflict.theirRevision}
          conflict={conflict}
          error={snap?.error ?? null}
          onKeepMine={(text) => void machine.keep(text).catch(() => undefined)}
          onTakeTheirs={() => machine.takeTheirs()}
        />
      )}
      <div ref={host} className="cm-host quick-host" />
    </div>
  );
}

export function QuickScreen() {
  const [record, setRecord] = useState<NoteRecord | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const machine = useRef<NoteAutosave | null>(null);
  useTheme();

  const failed = useRef(false);
  const shown = useRef(false);
  const load = useCallback(() => {
    // One look-up at a time: two at once could each make a new quick note.
    resolving ??= resolveQuickNote(noteIO).finally(() => (resolving = null));
    resolving.then(
      (r) => {
        failed.current = false;
        setProblem(null);
        // The same note keeps its editor (and what is typed in it).
        setRecord((prev) => (prev?.id === r.id ? prev : r));
      },
      (err: unknown) => {
        failed.current = true;
        setProblem(sentenceOf(err));
      },
    );
  }, []);

  useEffect(() => {
    // The quick note is looked up (and made, in a vault without one) only
    // once the panel is first shown: starting the application writes nothing.
    const show = () => {
      if (!shown.current || failed.current) {
        shown.current = true;
        load();
      }
    };
    if (document.visibilityState === "visible") show();
    const onVisible = () => document.visibilityState === "visible" && show();
    document.addEventListener("visibilitychange", onVisible);
    const offs = [
      listen("velkin:vault-changed", () => {
        // Another vault's quick note: looked up at once if the panel is in use, else when next shown.
        if (shown.current) load();
      }),
      // A panel that could not open its note tries again when summoned.
      listen("velkin:quick-show", show),
      () => document.removeEventListener("visibilitychange", onVisible),
    ];
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      const m = machine.current;
      // Saved first; the panel stays when the text could not be saved, so it is still on screen.
      void (m ? m.flush() : Promise.resolve()).then(
        () => invoke("hide_quick_window").catch(() => undefined),
        () => undefined,
      );
    };
    window.addEventListener("keydown", onKey);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("keydown", onKey);
    };
  }, [load]);

  const startDrag = (e: React.MouseEvent) => {
    if (e.button !== 0 || e.target !== e.currentTarget) return;
    void invokeUntyped("plugin:window|start_dragging", { label: "quick" }).catch(() => undefined);
  };

  return (
    <main className="quick" data-testid="quick-screen" aria-label="Quick note">
      <header className="quick-head row" onMouseDown={startDrag}>
        <h1 className="quick-title truncate" onMouseDown={startDrag}>
          {record ? titleOf(record.body) : "Quick note"}
        </h1>
      </header>
      {problem ? (
        <div className="centered" role="alert">
          <p>The quick note cannot be opened.</p>
          <p className="muted">{problem}</p>
          <button type="button" onClick={load}>
            Try again
          </button>
        </div>
      ) : record ? (
        <QuickEditor record={record} onMachine={(m) => (machine.current = m)} />
      ) : (
        <div className="centered" role="status">
          Opening the quick note…
        </div>
      )}
    </main>
  );
}

export default QuickScreen;
