// The open note: a CodeMirror Markdown editor with autosave, the conflict
// view when another writer got there first, the note's toolbar and its
// details panel. The note is flushed when the editor loses focus, the window
// hides, another note is opened, and before a quit (through the save
// handshake's saver).
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import type { FrontMatter, NoteRecord } from "../bridge/commands";
import { registerSaver } from "../bridge/flush";
import { app, guardLeaving, markOpen, noteById, openNote, readOpenedNote, takeOpenedRecord, toast, upsertNote, useApp } from "../main/app";
import { MoveToFolder } from "../main/MoveToFolder";
import {
  archiveNote,
  exportNotePdfTo,
  fileNote,
  openWith,
  purgeNote,
  restoreNote,
  revealNote,
  togglePinned,
  trashNote,
} from "../main/operations";
import { storePastedImage } from "../documents/files";
import { NoteAutosave } from "./autosave";
import { ConflictView } from "./ConflictView";
import { FrontMatterPanel } from "./FrontMatterPanel";
import { imageFileName, imageMarkdown, imageResolver, relativeTo } from "./images";
import { autosaveIO, replaceText, saveWhenLeft, schedule, statusText, unsavedGuard } from "./noteEditing";
import { editable, readOnlyExtension, releaseNote, showNote, type NoteBinding } from "./sharedView";
import { retitle } from "./title";
import { PinIcon } from "../ui/icons";
import { NameField } from "../ui/NameField";

const io = autosaveIO(upsertNote);

/** Opens the note a wikilink names: by title or alias, else as a reference the core resolves. */
async function followLink(target: string): Promise<void> {
  const wanted = target.toLocaleLowerCase();
  const notes = app.get().notes;
  const hit =
    notes.find((n) => n.title.toLocaleLowerCase() === wanted) ??
    notes.find((n) => n.aliases.some((a) => a.toLocaleLowerCase() === wanted));
  if (hit) return openNote(hit.id, { focus: true });
  try {
    const id = await invoke("corpus_resolve_ref", { target });
    if (noteById(id)) return openNote(id, { focus: true });
  } catch {
    // Not a path or id either.
  }
  toast(`No note is called “${target}”.`, "info");
}

function MoveMenu({ id, onDone }: { id: string; onDone: () => void }) {
  const [apps, setApps] = useState<string[] | null>(null);
  useEffect(() => {
    invoke("corpus_open_with_apps").then(setApps, () => setApps([]));
  }, []);
  return (
    <div className="menu" role="menu" aria-label="Note actions" onKeyDown={(e) => e.key === "Escape" && onDone()}>
      <MoveToFolder id={id} onDone={onDone} />
      {(
        [
          ["File into the vault", () => fileNote(id)],
          ["Archive", () => archiveNote(id)],
          ["Move to Trash", () => trashNote(id)],
          ["Restore", () => restoreNote(id)],
          ["Delete for good…", () => purgeNote(id)],
          ["Reveal in file manager", () => revealNote(id)],
          ["Export as PDF…", () => exportNotePdfTo(id)],
        ] as const
      ).map(([label, run]) => (
        <button key={label} type="button" role="menuitem" onClick={() => (onDone(), void run())}>
          {label}
        </button>
      ))}
      {apps?.map((a) => (
        <button key={a} type="button" role="menuitem" onClick={() => (onDone(), void openWith(id, a))}>
          Open with {a}
        </button>
      ))}
    </div>
  );
}

/** The title in the toolbar; a click (or F2) edits it, which rewrites the note's first heading. */
function TitleField({ title, onRename }: { title: string; onRename: (title: string) => void }) {
  const renaming = useApp((s) => s.renaming);
  if (!renaming) {
    return (
      <button type="button" className="link grow truncate note-title" title="Rename (F2)" onClick={() => app.set({ renaming: true })}>
        {title}
      </button>
    );
  }
  return (
    <NameField
      className="grow title-field"
      label="Note title"
      initial={title}
      testId="title-input"
      onDone={(name) => {
        app.set({ renaming: false });
        if (name && name.trim() !== title) onRename(name);
      }}
    />
  );
}

export function NoteEditor({ id }: { id: string }) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const [saver, setSaver] = useState<NoteAutosave | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [fm, setFm] = useState<FrontMatter | null>(null);
  const [details, setDetails] = useState(false);
  const [menu, setMenu] = useState(false);
  const meta = useApp((s) => noteById(id, s));
  // Whether the note is locked, for the state a late read builds.
  const lockedRef = useRef(false);
  lockedRef.current = !!fm?.locked;

  const loadFm = () => {
    invoke("corpus_frontmatter", { id }).then(setFm, () => setFm(null));
  };

  // Read the note (its text is usually here already: the open waited for
  // it) and show it in the shared editor view with its autosave. A layout
  // effect, so the text is in the page in the same frame as the toolbar.
  useLayoutEffect(() => {
    let live = true;
    let machine: NoteAutosave | null = null;
    let binding: NoteBinding | null = null;
    const cleanups: (() => void)[] = [];
    const show = (record: NoteRecord) => {
      if (!live || !host.current) return;
      const m = new NoteAutosave(id, { body: record.body, revision: record.revision }, io, schedule);
      machine = m;
      const storeImage = async (file: File): Promise<string | null> => {
        const name = imageFileName(file, new Date());
        try {
          const stored = await storePastedImage(file, name);
          // Asked afresh: the note may have been moved since it was opened.
          const here = await invoke("corpus_note_path", { id }).catch(() => "");
          return imageMarkdown(name.replace(/\.[^.]+$/, ""), relativeTo(here, stored));
        } catch (err) {
          toast(sentenceOf(err));
          return null;
        }
      };
      binding = {
        machine: m,
        hooks: {
          // Boards are linked to by name as notes are.
          titles: () => app.get().notes.filter((n) => n.kind !== "file").map((n) => n.title),
          follow: (target) => void followLink(target),
          resolveImage: imageResolver(id),
          storeImage,
        },
      };
      const view = showNote(host.current, binding, record.body, lockedRef.current);
      viewRef.current = view;
      markOpen("editor-made");
      cleanups.push(
        m.onReplace((body) => {
          if (viewRef.current) replaceText(viewRef.current, body);
        }),
        registerSaver(() => m.flush()),
        listen("velkin:corpus-changed", () => void m.outsideChange()),
        saveWhenLeft(m),
      );
      // Leaving the note must not drop text that could not be saved.
      guardLeaving(unsavedGuard(m));
      cleanups.push(() => guardLeaving(null));
      setSaver(m);
      // Where the cursor goes: the searched words, the end of a new note, or the start.
      const at = app.get().openAt;
      if (at?.query) {
        const doc = record.body.toLocaleLowerCase();
        const words = at.query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
        const found = words.map((w) => ({ w, i: doc.indexOf(w) })).find((x) => x.i >= 0);
        if (found) {
          view.dispatch({
            selection: EditorSelection.range(found.i, found.i + found.w.length),
            effects: EditorView.scrollIntoView(found.i, { y: "center" }),
          });
        }
      } else if (at?.focus) {
        view.dispatch({ selection: EditorSelection.cursor(record.body.length) });
      }
      if (at?.focus || at?.query) view.focus();
    };
    const ready = takeOpenedRecord(id);
    if (ready) {
      markOpen("read-answered");
      show(ready);
    } else {
      markOpen("read-asked");
      readOpenedNote(id).then(
        (record) => {
          markOpen("read-answered");
          show(record);
        },
        (err) => {
          if (live) setProblem(sentenceOf(err));
        },
      );
    }
    return () => {
      live = false;
      cleanups.forEach((c) => c());
      if (binding) releaseNote(binding);
      viewRef.current = null;
      const m = machine;
      if (m) {
        // Leaving the note: write what is pending, and throw a note away that never got any text.
        void m
          .flush()
          .then(async () => {
            if (m.text.trim() === "" && noteById(id)?.bodyEmpty) {
              await invoke("corpus_discard_blank", { id }).catch(() => undefined);
            }
          })
          .catch((err) => toast(sentenceOf(err)))
          .finally(() => m.dispose());
      }
    };
  }, [id]);

  useEffect(loadFm, [id]);

  // A locked note is read only.
  useEffect(() => {
    viewRef.current?.dispatch({ effects: editable.reconfigure(readOnlyExtension(!!fm?.locked)) });
  }, [fm?.locked, saver]);

  const snap = useSyncExternalStore(
    (fn) => saver?.onChange(fn) ?? (() => undefined),
    () => (saver ? saver.snapshot() : null),
    () => null,
  );

  if (problem) {
    return (
      <div className="centered" role="alert">
        <p>This note cannot be opened.</p>
        <p className="muted">{problem}</p>
      </div>
    );
  }

  const conflict = snap?.conflict ?? null;
  return (
    <div className="editor" data-testid="editor" data-note-id={id}>
      <header className="editor-toolbar row">
        <TitleField
          title={meta?.title || "Untitled"}
          onRename={(title) => {
            const v = viewRef.current;
            if (!v || v.state.readOnly) return;
            v.dispatch({ changes: retitle(v.state.doc.toString(), title) });
            void saver?.flush().catch(() => undefined);
            v.focus();
          }}
        />
        <span className={`save-status status-${snap?.status ?? "saved"}`} role="status" data-testid="save-status" data-status={snap?.status ?? "saved"}>
          {statusText(snap)}
        </span>
        <button type="button" className="icon-button" aria-pressed={!!meta?.pinned} aria-label={meta?.pinned ? "Unpin note" : "Pin note"} title="Pin (Ctrl+Shift+P)" onClick={() => void togglePinned(id)}>
          <PinIcon size={16} aria-hidden="true" />
        </button>
        <button type="button" aria-expanded={details} onClick={() => setDetails(!details)}>
          Details
        </button>
        <div className="menu-anchor">
          <button type="button" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu(!menu)}>
            More
          </button>
          {menu && <MoveMenu id={id} onDone={() => setMenu(false)} />}
        </div>
      </header>
      {fm?.locked && <p className="banner">This note is locked. Unlock it in Details to edit.</p>}
      <div className="editor-body">
        {conflict && saver && (
          <ConflictView
            key={conflict.theirRevision}
            conflict={conflict}
            error={snap?.error ?? null}
            onKeepMine={(text) => void saver.keep(text).catch((err) => toast(sentenceOf(err)))}
            onTakeTheirs={() => saver.takeTheirs()}
          />
        )}
        {/* The editor stays where the person is typing while a conflict is open:
            hiding it under their fingers scrambled the keys still arriving.
            What is typed meanwhile is their text in the conflict view. */}
        <div ref={host} className="cm-host" />
        {details && fm && <FrontMatterPanel id={id} fm={fm} reload={loadFm} />}
      </div>
    </div>
  );
}
