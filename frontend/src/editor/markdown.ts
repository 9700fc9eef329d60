// The editor's Markdown: styled headings, emphasis, code, quotes and lists;
// task boxes that tick with a click; [[wikilinks]] that follow on click (or
// Ctrl+Enter) and complete from note titles; images shown inline through
// the asset protocol, and images pasted or dropped in stored in the vault.
// Every decoration is built for the lines in sight only, so a long note
// costs no more per keystroke than a short one.
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { HighlightStyle, Language, LanguageSupport, syntaxHighlighting } from "@codemirror/language";
import { RangeSetBuilder, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  MatchDecorator,
  ViewPlugin,
  WidgetType,
  keymap,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { imageFiles } from "./images";
import { ChunkedParser } from "./chunkedParse";

export interface MarkdownHooks {
  /** Note titles for link completion. */
  titles(): string[];
  /** Opens the note a wikilink names. */
  follow(target: string): void;
  /** The absolute path of an image the note refers to (relative to the note), or null. */
  resolveImage(src: string): Promise<string | null>;
  /** Stores a pasted or dropped image in the vault; the Markdown that shows it, or null when it was refused (and said so). */
  storeImage?(file: File): Promise<string | null>;
}

const highlight = HighlightStyle.define([
  { tag: t.heading1, fontSize: "1.6em", fontWeight: "700" },
  { tag: t.heading2, fontSize: "1.35em", fontWeight: "700" },
  { tag: t.heading3, fontSize: "1.15em", fontWeight: "650" },
  { tag: [t.heading4, t.heading5, t.heading6], fontWeight: "650" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strong, fontWeight: "700" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.monospace, fontFamily: "var(--font-mono)", fontSize: "0.92em", class: "cm-code" },
  { tag: t.quote, class: "cm-quote" },
  { tag: t.link, class: "cm-md-link" },
  { tag: t.url, class: "cm-md-url" },
  { tag: [t.processingInstruction, t.meta], class: "cm-md-mark" },
  { tag: t.list, class: "cm-md-list" },
]);

// ---- Task boxes

const TASK = /^(\s*(?:[-*+]|\d+[.)])\s)\[( |x|X|\/)\]/;

class TaskBox extends WidgetType {
  // The box does not hold its position: typing above it must not redraw it.
  constructor(readonly checked: boolean) {
    super();
  }
  override eq(other: TaskBox): boolean {
    return other.checked === this.checked;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = this.checked;
    box.className = "cm-task";
    box.setAttribute("aria-label", this.checked ? "Done task" : "Open task");
    box.addEventListener("mousedown", (e) => e.preventDefault());
    box.addEventListener("click", (e) => {
      e.preventDefault();
      if (view.state.readOnly) return;
      // Where the box is now, found from the page; the mark sits one past "[".
      const at = view.posAtDOM(box);
      const line = view.state.doc.lineAt(at);
      const found = taskMarks(view.state.doc, [{ from: line.from, to: line.to }])[0];
      if (!found) return;
      const insert = found.mark === " " || found.mark === "/" ? "x" : " ";
      view.dispatch({ changes: { from: found.from + 1, to: found.from + 2, insert } });
    });
    return box;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

/** A task's box "[ ]": where it starts and the mark inside it. */
export interface TaskMark {
  from: number;
  mark: string;
}

/**
 * The task boxes on the lines that the ranges touch, in document order and
 * each line once, however the ranges overlap or split a line. Only those
 * lines are read, never the whole document.
 */
export function taskMarks(doc: Text, ranges: readonly { from: number; to: number }[]): TaskMark[] {
  const out: TaskMark[] = [];
  let next = 0; // the first position not looked at yet
  for (const { from, to } of ranges) {
    for (let pos = Math.max(from, next); pos <= Math.min(to, doc.length); ) {
      const line = doc.lineAt(pos);
      const m = TASK.exec(line.text);
      if (m) out.push({ from: line.from + m[1]!.length, mark: m[2]! });
      pos = next = line.to + 1;
    }
  }
  return out;
}

function taskBoxes(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, mark } of taskMarks(view.state.doc, view.visibleRanges)) {
    builder.add(from, from + 3, Decoration.replace({ widget: new TaskBox(mark !== " " && mark !== "/") }));
  }
  return builder.finish();
}

const tasks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = taskBoxes(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.decorations = taskBoxes(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

// ---- Wikilinks

const WIKILINK = /\[\[([^\[\]\n|#]+)(#[^\[\]\n|]*)?(\|[^\[\]\n]*)?\]\]/g;

const wikilinkMatcher = new MatchDecorator({
  regexp: WIKILINK,
  decoration: (m) =>
    Decoration.mark({ class: "cm-wikilink", attributes: { "data-target": m[1]!.trim(), title: `Open ${m[1]!.trim()}` } }),
});

const wikilinks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = wikilinkMatcher.createDeco(view);
    }
    update(u: ViewUpdate) {
      this.decorations = wikilinkMatcher.updateDeco(u, this.decorations);
    }
  },
  { decorations: (v) => v.decorations },
);

/** The wikilink target under the cursor, if any. */
export function linkAt(text: string, offset: number): string | null {
  WIKILINK.lastIndex = 0;
  for (let m = WIKILINK.exec(text); m; m = WIKILINK.exec(text)) {
    if (offset >= m.index && offset <= m.index + m[0].length) return m[1]!.trim();
  }
  return null;
}

function linkCompletion(hooks: MarkdownHooks) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const before = ctx.matchBefore(/\[\[[^\[\]\n]*/);
    if (!before) return null;
    const from = before.from + 2;
    const after = ctx.state.sliceDoc(ctx.pos, ctx.pos + 2);
    const close = after === "]]" ? "" : "]]";
    return {
      from,
      options: hooks.titles().map((title) => ({ label: title, type: "text", apply: title + close })),
      validFor: /^[^\[\]\n]*$/,
    };
  };
}

// ---- Images

const IMAGE = /!\[([^\]\n]*)\]\(([^)\s]+)(?:\s+"[^"\n]*")?\)/g;

class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
    readonly hooks: MarkdownHooks,
  ) {
    super();
  }
  override eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt;
  }
  toDOM(): HTMLElement {
    const wrap = document.createElement("span");
    wrap.className = "cm-image";
    if (/^[a-z][a-z0-9+.-]*:/i.test(this.src) && !this.src.startsWith("asset:")) {
      // Remote images are never fetched: no request leaves the page.
      wrap.textContent = `Image: ${this.alt || this.src}`;
      wrap.title = "Images from the web are not loaded";
      return wrap;
    }
    const img = document.createElement("img");
    img.alt = this.alt;
    img.loading = "lazy";
    wrap.appendChild(img);
    void this.hooks.resolveImage(this.src).then((abs) => {
      if (abs) img.src = `asset://localhost/${encodeURIComponent(abs)}`;
      else wrap.textContent = `Image: ${this.alt || this.src} (not found)`;
    });
    return wrap;
  }
}

function images(hooks: MarkdownHooks) {
  const matcher = new MatchDecorator({
    regexp: IMAGE,
    decorate: (add, _from, to, m) => {
      add(to, to, Decoration.widget({ widget: new ImageWidget(m[2]!, m[1]!, hooks), side: 1 }));
    },
  });
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = matcher.createDeco(view);
      }
      update(u: ViewUpdate) {
        this.decorations = matcher.updateDeco(u, this.decorations);
      }
    },
    { decorations: (v) => v.decorations },
  );
}

// ---- Pasted and dropped images

const addPending = StateEffect.define<{ id: number; pos: number }>();
const donePending = StateEffect.define<number>();

/**
 * Where each image that is still being stored will go, moved along with the
 * edits made meanwhile (text typed at that very place goes after the image).
 */
const pendingImages = StateField.define<ReadonlyMap<number, number>>({
  create: () => new Map(),
  update(value, tr) {
    let next = value;
    if (tr.docChanged && value.size > 0) {
      next = new Map([...value].map(([id, pos]) => [id, tr.changes.mapPos(pos, -1)]));
    }
    for (const e of tr.effects) {
      if (e.is(addPending)) next = new Map(next).set(e.value.id, e.value.pos);
      else if (e.is(donePending)) {
        next = new Map(next);
        (next as Map<number, number>).delete(e.value);
      }
    }
    return next;
  },
});

/** The pieces of the pending-image bookkeeping, for tests. */
export const pendingImageState = { field: pendingImages, add: addPending, done: donePending };

let nextPending = 1;

/** Stores the images one after another and puts each one's Markdown where it was pasted or dropped. */
async function placeImages(view: EditorView, hooks: MarkdownHooks, files: File[], pos: number): Promise<void> {
  const id = nextPending++;
  view.dispatch({ effects: addPending.of({ id, pos }) });
  try {
    for (const file of files) {
      const markdown = await hooks.storeImage!(file);
      if (!markdown) continue;
      const at = view.state.field(pendingImages, false)?.get(id);
      if (at === undefined) return; // the editor was rebuilt
      const line = view.state.doc.lineAt(at);
      const before = at > line.from && !/\s$/.test(view.state.sliceDoc(at - 1, at)) ? " " : "";
      const insert = before + markdown;
      view.dispatch({ changes: { from: at, insert } });
      // The next image goes after this one.
      view.dispatch({ effects: [donePending.of(id), addPending.of({ id, pos: at + insert.length })] });
    }
  } finally {
    if (view.state.field(pendingImages, false)?.has(id)) view.dispatch({ effects: donePending.of(id) });
  }
}

function imageDrops(hooks: MarkdownHooks): Extension {
  if (!hooks.storeImage) return [];
  return [
    pendingImages,
    EditorView.domEventHandlers({
      paste(e, view) {
        const files = imageFiles(e.clipboardData?.files);
        if (files.length === 0 || view.state.readOnly) return false;
        e.preventDefault();
        const { from, to } = view.state.selection.main;
        if (to > from) view.dispatch({ changes: { from, to }, selection: { anchor: from } });
        void placeImages(view, hooks, files, from);
        return true;
      },
      drop(e, view) {
        const files = imageFiles(e.dataTransfer?.files);
        if (files.length === 0 || view.state.readOnly) return false;
        e.preventDefault();
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY }) ?? view.state.selection.main.head;
        void placeImages(view, hooks, files, pos);
        return true;
      },
    }),
  ];
}

/** Markdown with its keys and language data, parsed in pieces (chunkedParse.ts) so a key in a long note re-parses only its piece. */
export function chunkedMarkdown(): LanguageSupport {
  const whole = markdown({ base: markdownLanguage });
  const language = new Language(whole.language.data, new ChunkedParser(whole.language.parser), [], whole.language.name);
  return new LanguageSupport(language, whole.support);
}

export function markdownEditing(hooks: MarkdownHooks): Extension {
  return [
    chunkedMarkdown(),
    syntaxHighlighting(highlight),
    tasks,
    wikilinks,
    images(hooks),
    imageDrops(hooks),
    autocompletion({ override: [linkCompletion(hooks)], activateOnTyping: true }),
    EditorView.domEventHandlers({
      click(e) {
        const el = (e.target as HTMLElement | null)?.closest?.(".cm-wikilink");
        const target = el?.getAttribute("data-target");
        if (!target) return false;
        e.preventDefault();
        hooks.follow(target);
        return true;
      },
    }),
    keymap.of([
      {
        key: "Mod-Enter",
        run(view) {
          const line = view.state.doc.lineAt(view.state.selection.main.head);
          const target = linkAt(line.text, view.state.selection.main.head - line.from);
          if (!target) return false;
          hooks.follow(target);
          return true;
        },
      },
    ]),
    EditorView.lineWrapping,
  ];
}
