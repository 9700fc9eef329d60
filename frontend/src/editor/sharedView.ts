// The main window's one editor view, kept for the page's life and given
// each opened note in turn. Building a CodeMirror view per note (its DOM,
// its observers, its extensions resolved afresh) was a good part of opening
// one; swapping the state of a view that already exists is not. The
// extensions are built once and reach the open note through `bound`, so a
// new state needs nothing but the note's text.
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, placeholder } from "@codemirror/view";
import type { NoteAutosave } from "./autosave";
import { markdownEditing, type MarkdownHooks } from "./markdown";
import { basicEditing, feedAutosave } from "./noteEditing";

/** What the view needs of the note it shows. */
export interface NoteBinding {
  machine: NoteAutosave;
  hooks: MarkdownHooks;
}

let bound: NoteBinding | null = null;
let shared: EditorView | null = null;
let extensions: Extension[] | null = null;

/** Read-only for a locked note; reconfigured in place. */
export const editable = new Compartment();

function built(): Extension[] {
  extensions ??= [
    ...basicEditing(),
    markdownEditing({
      titles: () => bound?.hooks.titles() ?? [],
      follow: (target) => bound?.hooks.follow(target),
      resolveImage: (src) => bound?.hooks.resolveImage(src) ?? Promise.resolve(null),
      storeImage: (file) => bound?.hooks.storeImage?.(file) ?? Promise.resolve(null),
    }),
    placeholder("Write here. A first line starting with # becomes the title."),
    EditorView.contentAttributes.of({ "aria-label": "Note text", "data-testid": "note-editor" }),
    ...feedAutosave(() => bound?.machine ?? null),
  ];
  return extensions;
}

/**
 * Shows `body` in the shared view inside `host`, for the note `binding`
 * stands for; the view's undo history and selection start afresh.
 */
export function showNote(host: HTMLElement, binding: NoteBinding, body: string, readOnly: boolean): EditorView {
  bound = binding;
  const state = EditorState.create({
    doc: body,
    extensions: [...built(), editable.of(readOnlyExtension(readOnly))],
  });
  if (!shared) {
    shared = new EditorView({ state, parent: host });
  } else {
    if (shared.dom.parentNode !== host) host.appendChild(shared.dom);
    shared.setState(state);
  }
  return shared;
}

/** Leaves the view for the note `binding` stands for: its changes reach nobody after this. */
export function releaseNote(binding: NoteBinding): void {
  if (bound === binding) bound = null;
}

export function readOnlyExtension(readOnly: boolean): Extension {
  return readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : [];
}
