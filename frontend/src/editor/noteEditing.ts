// What every editor of a note is made of, whichever window it sits in: the
// autosave's calls to the core, its timer, the words for its state, the
// basic CodeMirror editing, and the wiring that feeds the autosave and saves
// whenever the text could be left behind (the editor or the window loses
// focus, the window hides).
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { EditorSelection, type Extension } from "@codemirror/state";
import { EditorView, drawSelection, keymap } from "@codemirror/view";
import { invoke } from "../bridge/bridge";
import type { WrittenNote } from "../bridge/commands";
import type { AutosaveIO, AutosaveSnapshot, NoteAutosave, Schedule } from "./autosave";

/** The autosave's reads and writes; `onWritten` hears each write's answer. */
export function autosaveIO(onWritten?: (written: WrittenNote) => void): AutosaveIO {
  return {
    read: async (id) => {
      const r = await invoke("corpus_read", { id });
      return { body: r.body, revision: r.revision };
    },
    write: async (id, body, expectedRevision, expectedBody) => {
      const written = await invoke("corpus_write", { id, body, expectedRevision, expectedBody });
      onWritten?.(written);
      return written.revision;
    },
  };
}

export const schedule: Schedule = (ms, fn) => {
  const timer = window.setTimeout(fn, ms);
  return () => window.clearTimeout(timer);
};

/** The save status as the toolbar shows it ("…" before the note is read). */
export function statusText(s: AutosaveSnapshot | null): string {
  switch (s?.status) {
    case undefined:
      return "…";
    case "saved":
      return "Saved";
    case "unsaved":
      return "Edited";
    case "saving":
      return "Saving…";
    case "conflict":
      return "Changed elsewhere";
    case "failed":
      return `Not saved: ${s.error}`;
  }
}

/** Undo history, selection drawing, matches of the selection, and the standard, history, search and Tab keys. */
export function basicEditing(): Extension[] {
  return [
    history(),
    drawSelection(),
    highlightSelectionMatches(),
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
  ];
}

/**
 * Hands each change to the autosave of the note shown (to be read when it is
 * saved) and saves when the editor loses focus; `machine` answers the
 * autosave at the moment, null when no note takes the changes.
 */
export function feedAutosave(machine: () => NoteAutosave | null): Extension[] {
  return [
    EditorView.updateListener.of((u) => {
      const m = u.docChanged ? machine() : null;
      if (!m) return;
      const doc = u.state.doc;
      m.editLazily(() => doc.toString(), doc.length);
    }),
    EditorView.domEventHandlers({
      blur: () => {
        machine()?.flush().catch(() => undefined);
      },
    }),
  ];
}

/** Puts the autosave's text in the editor (when it differs), keeping the cursor where it can. */
export function replaceText(view: EditorView, body: string): void {
  if (view.state.doc.toString() === body) return;
  const head = Math.min(view.state.selection.main.head, body.length);
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: body }, selection: EditorSelection.cursor(head) });
}

/**
 * What the editor says when it is about to be left (another note or a tool
 * takes its place): a sentence while text cannot be saved, else null. A
 * conflict is settled first; after a failed write the first attempt to
 * leave warns and the second leaves (a read-only vault must not trap the
 * person in one note).
 */
export function unsavedGuard(machine: NoteAutosave): () => string | null {
  let warnedFor: string | null = null;
  return () => {
    const snap = machine.snapshot();
    if (snap.status === "conflict") return "Choose which text to keep before opening another note.";
    if (snap.status === "failed" && warnedFor !== snap.error) {
      warnedFor = snap.error;
      return `This note is not saved (${snap.error}). Copy what you need, or open the other note again to leave it.`;
    }
    return null;
  };
}

/** Saves when the window hides or loses focus; returns the function that stops it. */
export function saveWhenLeft(machine: NoteAutosave): () => void {
  const flush = () => void machine.flush().catch(() => undefined);
  const hide = () => {
    if (document.visibilityState === "hidden") flush();
  };
  document.addEventListener("visibilitychange", hide);
  window.addEventListener("blur", flush);
  return () => {
    document.removeEventListener("visibilitychange", hide);
    window.removeEventListener("blur", flush);
  };
}
